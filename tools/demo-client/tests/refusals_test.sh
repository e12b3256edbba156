#!/usr/bin/env bash
# What demo-client says when it does not walk the road: its usage for --help, its usage and status 2 for options it
# refuses (without connecting), and why a connect failed on standard error, against the simulated controller.
#   refusals_test.sh <controller-sim program> <demo-client program> [python interpreter]
set -euo pipefail

sim_program=$1
demo_program=$2
python=${3:-python3}
# shellcheck source=sim.sh
source "$(dirname "$0")/sim.sh"

start_sim "$sim_program" --port 0 --dds-port 0
closed_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
wrong_pin=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff

# status | where the text is (out, err) | text | ZV_TLS_PIN_SHA256 (- unset) | arguments
cases=(
  "0|out|usage: demo-client [--port N]|-|--help"
  "2|err|unknown option --bogus|-|--bogus --port $port"
  "2|err|--port takes a number from 1 to 65535|-|--port"
  "2|err|--port takes a number from 1 to 65535|-|--port 70000"
  "2|err|--idle takes a number from 0 to 86400|-|--port $port --idle soon"
  "1|err|the controller's certificate check failed: self-signed certificate|-|--port $port --idle 0"
  "1|err|the controller's certificate check failed: certificate does not match the pinned|$wrong_pin|--port $port --idle 0"
  "1|err|demo-client.log: Connection refused!|$fingerprint|--port $closed_port --idle 0"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r want stream text pin arguments <<<"$entry"
  environment=(env -u ZV_TLS_PIN_SHA256)
  [[ "$pin" != - ]] && environment+=("ZV_TLS_PIN_SHA256=$pin")
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  "${environment[@]}" "$demo_program" $arguments >out 2>err || status=$?
  problem=""
  if ((status != want)); then
    problem="exit status $status, not $want"
  elif ! grep -qF -- "$text" "$stream"; then
    problem="'$text' not on std$stream"
  elif ((want == 0 || want == 2)) && grep -qF "connect to" out; then
    problem="it connected"
  elif ((want == 2)) && ! grep -qF "usage: demo-client" err; then
    problem="no usage on stderr"
  fi
  if [[ -n "$problem" ]]; then
    echo "demo-client $arguments (pin $pin): $problem" >&2
    cat out err >&2
    failed=1
  fi
done
stop_sim || failed=1
exit "$failed"
