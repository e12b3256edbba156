# shellcheck shell=bash
# shellcheck disable=SC2034 # status, problem, failed and words are read by the test that sources this
# Sourced by the tests that run a program over a table of cases and read what it says: one case run, the checks most
# cases make, and what is wrong with a case told. The caller works in a scratch folder of its own, where each case's
# output goes.
#   case_words ARGUMENTS          the case's arguments, split at blanks, into the array words; a word "" stands for
#                                 an empty argument
#   run_case COMMAND...           runs it: its standard output in the file out, its standard error in err, its exit
#                                 status in status; clears problem
#   expect_exit WANT              problem: the exit status, where it is not WANT
#   expect_text STREAM TEXT       problem: TEXT not in the file STREAM (out or err), where no problem was found yet
#   report_case LABEL             tells the case's problem, if any, with the program's output, and sets failed to 1

failed=0

case_words() {
  read -ra words <<<"$1"
  local i
  for i in "${!words[@]}"; do
    [[ "${words[i]}" == '""' ]] && words[i]=""
  done
  return 0
}

run_case() {
  status=0
  problem=""
  "$@" >out 2>err || status=$?
}

expect_exit() {
  [[ -n "$problem" ]] && return 0
  ((status == $1)) || problem="exit status $status, not $1"
}

expect_text() {
  [[ -n "$problem" ]] && return 0
  grep -qF -- "$2" "$1" || problem="'$2' not on std$1"
}

report_case() {
  [[ -z "$problem" ]] && return 0
  echo "$1: $problem" >&2
  cat out err >&2
  failed=1
}
