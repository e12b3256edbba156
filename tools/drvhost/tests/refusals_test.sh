#!/usr/bin/env bash
# What drvhost says when it refuses its options: status 2, naming what it refuses, with its usage (a write not of the
# form DEVICE/BLOCK=HEXBYTES is named alone). The host file the cases name does not exist: a case that got past the
# options would stop there, status 1, before loading the plug-in.
#   refusals_test.sh <drvhost program>
set -euo pipefail

program=$1
# shellcheck source=../../testsupport/sh/program_cases.sh
source "$(dirname "$0")/../../testsupport/sh/program_cases.sh"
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
# expect_refusal TEXT USAGE: problem: the words of a refusal, where they are not "drvhost: TEXT" as a line of its own
# and USAGE usage lines on standard error, and nothing on standard output.
expect_refusal() {
  [[ -n "$problem" ]] && return 0
  if ! grep -qxF -- "drvhost: $1" err; then
    problem="'drvhost: $1' not a line of stderr"
  elif (($(grep -c '^usage: drvhost' err) != $2)); then
    problem="not $2 usage lines on stderr"
  elif [[ -s out ]]; then
    problem="it wrote to stdout"
  fi
}

for entry in "${cases[@]}"; do
  IFS='|' read -r text usage arguments <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are words
  run_case "$program" $arguments
  expect_exit 2
  expect_refusal "$text" "$usage"
  report_case "drvhost $arguments"
done
exit "$failed"
