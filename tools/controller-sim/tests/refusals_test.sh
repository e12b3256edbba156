#!/usr/bin/env bash
# What controller-sim says when it does not serve: status 2, naming what it refuses, with its usage, for options it
# does not take; status 1, naming the address or file, when it cannot serve as told. Every case would otherwise serve
# at a port of its own until told to stop, which the time limit plays.
#   refusals_test.sh <controller-sim program> [python interpreter]
set -euo pipefail

program=$1
python=${2:-python3}
# shellcheck source=../../testsupport/sh/program_cases.sh
source "$(dirname "$0")/../../testsupport/sh/program_cases.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# An address that no interface of this machine carries, from the ranges kept for documentation.
absent=$("$python" -c '
import errno, socket
for address in ("203.0.113.1", "198.51.100.1", "192.0.2.1"):
    try:
        socket.socket().bind((address, 0))
    except OSError as error:
        if error.errno == errno.EADDRNOTAVAIL:
            print(address)
            break')
echo "not a certificate" >garbage.pem
head -c 2097152 /dev/zero >large.pem
served="--port 0 --dds-port 0"

# status | text on standard error | arguments ("" an empty one)
cases=(
  "2|unknown option --bogus|--bogus $served"
  "2|--port takes a number from 0 to 65535|$served --port"
  "2|--port takes a number from 0 to 65535|--port 70000 --dds-port 0"
  "2|--model-version takes 10, 11 or 12|--model-version 9 $served"
  "2|--dds-port takes a number from 0 to 65535|--port 0 --dds-port x"
  "2|--dds-period takes a number of milliseconds from 0 to 3600000|--dds-period -1 $served"
  "2|--cert and --key go together|--cert garbage.pem $served"
  "2|--cert takes a PEM file|--cert \"\" --key \"\" $served"
  "2|--cert takes a PEM file|--cert \"\" --key garbage.pem $served"
  "2|--key takes a PEM file|--cert garbage.pem --key \"\" $served"
  "2|--pair does not take --address: its members serve 127.0.0.1 and 127.0.0.2|--pair --address 127.0.0.1 $served"
  "2|--pair does not take --hwsku|--pair --hwsku Q8-R $served"
  "2|--pair does not take --trace|--trace --pair $served"
  "1|cannot listen on 999.1.1.1: not a dotted IPv4 address|--address 999.1.1.1 $served"
  "1|cannot listen on localhost: not a dotted IPv4 address|--address localhost $served"
  "1|cannot listen on ::1: not a dotted IPv4 address|--address ::1 $served"
  "1|cannot listen on 999.1.1.1: not a dotted IPv4 address|--address 999.1.1.1 --cert no.pem --key no.pem $served"
  "1|cannot listen on 224.0.0.1: a multicast address|--address 224.0.0.1 $served"
  "1|cannot listen on 255.255.255.255: a broadcast address|--address 255.255.255.255 $served"
  "1|cannot listen on 127.255.255.255: a broadcast address|--address 127.255.255.255 $served"
  "1|cannot read no.pem: No such file or directory|--cert garbage.pem --key no.pem $served"
  "1|garbage.pem holds no private key in PEM|--cert garbage.pem --key garbage.pem $served"
  "1|cannot read /dev/zero: not a regular file|--cert garbage.pem --key /dev/zero $served"
  "1|cannot read large.pem: larger than a PEM file of a key or certificate may be|--cert large.pem --key garbage.pem $served"
)
if [[ -n "$absent" ]]; then
  cases+=("1|no interface of this machine carries $absent|--address $absent $served")
else
  echo "every address tried is one of this machine's: the case of an address no interface carries is left out" >&2
fi
for entry in "${cases[@]}"; do
  IFS='|' read -r want text arguments <<<"$entry"
  case_words "$arguments"
  run_case timeout 30 "$program" "${words[@]}"
  expect_exit "$want"
  expect_text err "$text"
  if [[ -z "$problem" ]] && grep -qF "listening on" out; then
    problem="it served"
  fi
  ((want == 2)) && expect_text err "usage: controller-sim"
  report_case "controller-sim $arguments"
done
exit "$failed"
