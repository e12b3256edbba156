# shellcheck shell=bash
# Sourced by the demo-client tests: the simulated controller in the background, in a scratch folder of the test's
# own that is the working folder (both programs log into it).
#   start_sim <controller-sim program> [options...]   starts it and waits until it listens: sets sim (its process),
#                                                     port and fingerprint
#   stop_sim                                          ends it; its exit status, with its output when not 0

work=$(mktemp -d)
sim=""
finish() {
  if [[ -n "$sim" ]]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
cd "$work" || exit 1

start_sim() {
  "$@" >sim.out 2>&1 &
  sim=$!
  fingerprint=""
  local deadline=$((SECONDS + 30))
  while [[ -z "$fingerprint" ]]; do
    if ((SECONDS > deadline)) || ! kill -0 "$sim" 2>/dev/null; then
      cat sim.out >&2
      echo "the simulated controller did not start" >&2
      exit 1
    fi
    sleep 0.1
    fingerprint=$(sed -n 's/^certificate SHA-256: //p' sim.out)
  done
  # shellcheck disable=SC2034 # read by the tests that source this
  port=$(sed -n 's/^controller-sim listening on 127\.0\.0\.1://p' sim.out)
}

stop_sim() {
  kill "$sim" 2>/dev/null || true
  local status=0
  wait "$sim" || status=$?
  sim=""
  if ((status != 0)); then
    cat sim.out >&2
    echo "controller-sim exited with $status" >&2
  fi
  return "$status"
}
