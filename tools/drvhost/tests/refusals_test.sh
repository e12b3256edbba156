#!/usr/bin/env bash
# What drvhost says when it refuses its options: status 2, naming what it refuses, with its usage (a write not of the
# form DEVICE/BLOCK=HEXBYTES is named alone). The host file the cases name does not exist: a case that got past the
# options would stop there, status 1, before loading the plug-in.
#   refusals_test.sh <drvhost program>
set -euo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
config="--config absent.conf"

# what standard error says after "drvhost: " | usage lines after it | arguments
cases=(
  "unknown option --bogus|1|$config --bogus"
  "unknown option --bogus|1|--bogus"
  "--config takes a file|1|--config"
  "--config FILE is needed|1|"
  "--config FILE is needed|1|--timer-ms 200"
  "--timer-ms takes a number from 10 to 60000|1|$config --timer-ms 9"
  "--timer-ms takes a number from 10 to 60000|1|$config --timer-ms"
  "--seconds takes a number from 1 to 3600|1|$config --seconds soon"
  "--updates takes a number from 1 to 1000000|1|$config --updates 1000001"
  "--log-level takes a number from 0 to 16|1|$config --log-level -1"
  "--plugin takes a library|1|$config --plugin"
  "--write takes DEVICE/BLOCK=HEXBYTES|1|$config --write"
  "bad write 'plc1/speed': expected DEVICE/BLOCK=HEXBYTES|0|$config --write plc1/speed"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r text usage arguments <<<"$entry"
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  "$program" $arguments >out 2>err || status=$?
  problem=""
  if ((status != 2)); then
    problem="exit status $status, not 2"
  elif ! grep -qxF -- "drvhost: $text" err; then
    problem="'drvhost: $text' not on stderr"
  elif (($(grep -c '^usage: drvhost' err) != usage)); then
    problem="not $usage usage lines on stderr"
  elif [[ -s out ]]; then
    problem="it wrote to stdout"
  fi
  if [[ -n "$problem" ]]; then
    echo "drvhost $arguments: $problem" >&2
    cat out err >&2
    failed=1
  fi
done
exit "$failed"
