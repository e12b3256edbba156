#!/usr/bin/env bash
# demo-client against the simulated controller on loopback, as an HMI program meets a controller: the controller
# has a password made for the run and a variable that changes every second, the client pins the controller's
# certificate, and every step of the road must pass.
#   road_test.sh <controller-sim program> <demo-client program> [python interpreter]
set -euo pipefail

sim_program=$1
demo_program=$2
python=${3:-python3}
# shellcheck source=sim.sh
source "$(dirname "$0")/sim.sh"

export ZV_SIM_PASSWORD
ZV_SIM_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
dds_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_sim "$sim_program" --port 0 --dds-port "$dds_port" --tick Demo::Speed

status=0
ZV_TLS_PIN_SHA256="$fingerprint" "$demo_program" --port "$port" --dds-port "$dds_port" --idle 4 >demo.out 2>&1 ||
  status=$?
cat demo.out

failed=0
expect() {
  if ! grep -qF -- "$1" demo.out; then
    echo "missing from the road: $1" >&2
    failed=1
  fi
}
expect "[ ok ] connect to 127.0.0.1:$port and log in as admin"
expect "[ ok ] write Demo::Speed = 1200"
expect "[ ok ] read the stored diagnosis records"
expect "[ ok ] subscribe to Demo::Speed"
expect "[ ok ] values arrive over DDS and change"
expect "[ ok ] unsubscribe"
expect "[ ok ] still connected after idling: Connected"
expect "[ ok ] disconnect"
expect "demo done"
if grep -qF "[FAIL]" demo.out; then
  echo "a step failed" >&2
  failed=1
fi
# The controller served the whole road: it still runs, and ends cleanly when told to.
stop_sim || failed=1
if ((status != 0 || failed != 0)); then
  echo "demo-client exited with $status" >&2
  exit 1
fi
