#!/usr/bin/env bash
# What demo-client says when it does not walk the road: its usage for --help, its usage and status 2 for options it
# refuses (without connecting), and why a connect failed on standard error, against the simulated controller, or,
# with the library's log off, that the log gives no reason and the result word.
#   refusals_test.sh <controller-sim program> <demo-client program> [python interpreter]
set -euo pipefail

sim_program=$1
demo_program=$2
python=${3:-python3}
# shellcheck source=../../testsupport/sh/program_cases.sh
source "$(dirname "$0")/../../testsupport/sh/program_cases.sh"
# shellcheck source=sim.sh
source "$(dirname "$0")/sim.sh"

start_sim "$sim_program" --port 0 --dds-port 0
closed_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
wrong_pin=ZV_TLS_PIN_SHA256=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff
pin=ZV_TLS_PIN_SHA256=$fingerprint
# The log configuration file that turns the library's log off.
mkdir -p log-off/conf
touch log-off/conf/RUNTIMELOG.cfg
log_off="ZV_VARNIX_HOME=$PWD/log-off"

# status | where the text is (out, err) | text | settings (- none; ZV_TLS_PIN_SHA256 is unset unless given) | arguments
cases=(
  "0|out|usage: demo-client [--port N]|-|--help"
  "2|err|unknown option --bogus|-|--bogus --port $port"
  "2|err|--port takes a number from 1 to 65535|-|--port"
  "2|err|--port takes a number from 1 to 65535|-|--port 70000"
  "2|err|--idle takes a number from 0 to 86400|-|--port $port --idle soon"
  "1|err|the controller's certificate check failed: self-signed certificate|-|--port $port --idle 0"
  "1|err|the controller's certificate check failed: certificate does not match the pinned|$wrong_pin|--port $port --idle 0"
  "1|err|demo-client.log: Connection refused!|$pin|--port $closed_port --idle 0"
  "1|err|SER:TCPConnectError|$pin $log_off|--port $closed_port --idle 0"
  "1|err|the library's log, which would give the reason, is off|$pin $log_off|--port $closed_port --idle 0"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r want stream text settings arguments <<<"$entry"
  environment=(env -u ZV_TLS_PIN_SHA256)
  # shellcheck disable=SC2206 # the settings are words
  [[ "$settings" != - ]] && environment+=($settings)
  # shellcheck disable=SC2086 # the arguments are words
  run_case "${environment[@]}" "$demo_program" $arguments
  expect_exit "$want"
  expect_text "$stream" "$text"
  if [[ -z "$problem" ]] && ((want == 0 || want == 2)) && grep -qF "connect to" out; then
    problem="it connected"
  fi
  ((want == 2)) && expect_text err "usage: demo-client"
  report_case "demo-client $arguments ($settings)"
done
stop_sim || failed=1
exit "$failed"
