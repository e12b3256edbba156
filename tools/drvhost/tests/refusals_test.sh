#!/usr/bin/env bash
# What drvhost says when it does not run: its usage on standard output for --help; status 2, naming what it refuses,
# with its usage (a write not of the form DEVICE/BLOCK=HEXBYTES is named alone), for options it does not take; status
# 1, naming the host file, at once, for a host file it does not read: a folder, a device, a pipe that no one writes or
# a file larger than a host file may be. The host file the option cases name does not exist: a case that got past the
# options would stop there, status 1, before loading the plug-in. No case loads it: an absent plug-in would stop a
# case that got past the host file with another text.
#   refusals_test.sh <drvhost program>
set -euo pipefail

program=$1
# shellcheck source=../../testsupport/sh/program_cases.sh
source "$(dirname "$0")/../../testsupport/sh/program_cases.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
config="--config absent.conf"
mkdir folder.conf
mkfifo pipe.conf
head -c 2097152 /dev/zero >large.conf
unloaded="--plugin absent.so"

# status | what standard error says after "drvhost: " | its usage: on stderr after the refusal (err), alone on stdout
# (out) or none (-) | arguments ("" an empty one)
cases=(
  "0||out|--help"
  "0||out|$config --help"
  "2|unknown option --bogus|err|$config --bogus"
  "2|unknown option --bogus|err|--bogus"
  "2|--config takes a file|err|--config"
  "2|--config takes a file|err|--config \"\""
  "2|--config FILE is needed|err|"
  "2|--config FILE is needed|err|--timer-ms 200"
  "2|--timer-ms takes a number from 10 to 60000|err|$config --timer-ms 9"
  "2|--timer-ms takes a number from 10 to 60000|err|$config --timer-ms"
  "2|--seconds takes a number from 1 to 3600|err|$config --seconds soon"
  "2|--updates takes a number from 1 to 1000000|err|$config --updates 1000001"
  "2|--log-level takes a number from 0 to 16|err|$config --log-level -1"
  "2|--plugin takes a library|err|$config --plugin"
  "2|--plugin takes a library|err|$config --plugin \"\""
  "2|--write takes DEVICE/BLOCK=HEXBYTES|err|$config --write"
  "2|bad write 'plc1/speed': expected DEVICE/BLOCK=HEXBYTES|-|$config --write plc1/speed"
  "1|cannot read absent.conf: No such file or directory|-|$config $unloaded"
  "1|cannot read folder.conf: not a regular file|-|--config folder.conf $unloaded"
  "1|cannot read /dev/zero: not a regular file|-|--config /dev/zero $unloaded"
  "1|cannot read pipe.conf: not a regular file|-|--config pipe.conf $unloaded"
  "1|cannot read large.conf: larger than a host file may be|-|--config large.conf $unloaded"
)
# expect_usage WHERE: problem: the usage, where it is not on standard error alone after the refusal (err), on standard
# output alone (out), or nowhere with nothing on standard output (-).
expect_usage() {
  [[ -n "$problem" ]] && return 0
  local on_err on_out
  on_err=$(grep -c '^usage: drvhost' err || true)
  on_out=$(grep -c '^usage: drvhost' out || true)
  case "$1" in
    err) if ((on_err != 1)) || [[ -s out ]]; then problem="not its usage on stderr and nothing on stdout"; fi ;;
    out) if ((on_out != 1 || on_err != 0)); then problem="not its usage on stdout alone"; fi ;;
    -) if ((on_err != 0)) || [[ -s out ]]; then problem="a usage or stdout where none belongs"; fi ;;
  esac
}

for entry in "${cases[@]}"; do
  IFS='|' read -r want text usage arguments <<<"$entry"
  case_words "$arguments"
  # The time limit stops a case that reads without end, as a pipe or a device would hold a reader.
  run_case timeout 30 "$program" "${words[@]}"
  expect_exit "$want"
  if [[ -z "$problem" && -n "$text" ]] && ! grep -qxF -- "drvhost: $text" err; then
    problem="'drvhost: $text' not a line of stderr"
  fi
  expect_usage "$usage"
  report_case "drvhost $arguments"
done
exit "$failed"
