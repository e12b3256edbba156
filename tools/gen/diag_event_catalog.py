#!/usr/bin/env python3
"""Turns hmiservice/external/diag_event_catalog.txt into C++.

    diag_event_catalog.py <diag_event_catalog.txt> <DiagEventCatalogText.cpp>

The source holds the catalog as one JSON object in plain ASCII (characters outside ASCII as \\u escapes), cut
into NUL-terminated pieces of 100 bytes: DiagEventCatalogText and DiagEventCatalogPieceCount. The data file is
checked first: the declared event count and number runs must match the events in order, every event must hold
exactly the declared members in order, each a JSON text (the last may be null), its "EventNo" must name its own
number; a fault is refused with <file>:<line>, and nothing is written.
"""

import json
import re
import sys

FIRST_EVENT = 0x1000
LAST_EVENT = 0xF00D
PIECE_BYTES = 100
EVENT_KEY = re.compile(r"0x[1-9a-f][0-9a-f]*\Z")
HEADER_FIELDS = {"events": "count", "numbers": "numbers", "members": "members"}


class CatalogError(Exception):
    def __init__(self, where, message):
        super().__init__(f"{where}: {message}")


def parse_number(text, where):
    if not EVENT_KEY.match(text):
        raise CatalogError(where, f"event number '{text}' is not 0x and lower-case hexadecimal digits")
    value = int(text, 16)
    if not FIRST_EVENT <= value <= LAST_EVENT:
        raise CatalogError(where, f"event number {text} lies outside 0x1000 to 0xf00d")
    return value


def expand_runs(words, where):
    numbers = []
    for run in words:
        first, _, last = run.partition("-")
        low = parse_number(first, where)
        high = parse_number(last, where) if last else low
        if high < low or (numbers and low <= numbers[-1]):
            raise CatalogError(where, f"run {run} does not follow the numbers before it in ascending order")
        numbers.extend(range(low, high + 1))
    return numbers


class Reader:
    """Reads the header and the events; each event is (number, [(member, value)], where)."""

    def __init__(self, path):
        self.path = path
        self.count = None
        self.numbers = None
        self.members = None
        self.events = []

    def header(self, keyword, words, where):
        if self.events:
            raise CatalogError(where, f"'{keyword}' after the first event")
        if getattr(self, HEADER_FIELDS[keyword]) is not None:
            raise CatalogError(where, f"'{keyword}' given twice")
        if keyword == "events":
            if len(words) != 1 or not words[0].isdigit():
                raise CatalogError(where, "the count reads: events <decimal count>")
            self.count = int(words[0])
        elif keyword == "numbers":
            self.numbers = expand_runs(words, where)
        else:
            if not words or len(set(words)) != len(words):
                raise CatalogError(where, "members must be named, each once")
            self.members = words

    def member(self, line, where):
        name, _, literal = line.partition(" ")
        event = self.events[-1]
        expected = self.members[len(event[1])] if len(event[1]) < len(self.members) else None
        if name != expected:
            wanted = f"member '{expected}'" if expected else "no further member"
            raise CatalogError(where, f"event 0x{event[0]:x} wants {wanted} here, not '{name}'")
        try:
            value = json.loads(literal)
        except ValueError:
            raise CatalogError(where, f"the value of '{name}' is no JSON literal") from None
        last = len(event[1]) == len(self.members) - 1
        if not isinstance(value, str) and not (last and value is None):
            raise CatalogError(where, f"the value of '{name}' must be a text" + (" or null" if last else ""))
        event[1].append((name, value))

    def read(self):
        with open(self.path, encoding="utf-8") as lines:
            for number, raw in enumerate(lines, 1):
                where = f"{self.path}:{number}"
                line = raw.rstrip("\n")
                words = line.split()
                if not words or words[0].startswith("#"):
                    continue
                if words[0] in HEADER_FIELDS:
                    self.header(words[0], words[1:], where)
                elif words[0] == "event":
                    self.start_event(words, where)
                elif not self.events:
                    raise CatalogError(where, "member line before the first event")
                else:
                    self.member(line, where)
        self.finish_event()
        if self.events and len(self.events) != self.count:
            raise CatalogError(self.path, f"declares {self.count} events but holds {len(self.events)}")
        if not self.events:
            raise CatalogError(self.path, "holds no event")
        return self.events

    def start_event(self, words, where):
        if None in (self.count, self.numbers, self.members):
            raise CatalogError(where, "an event before the events, numbers and members lines")
        if len(self.numbers) != self.count:
            raise CatalogError(where, f"the numbers name {len(self.numbers)} events, the count says {self.count}")
        if len(words) != 2:
            raise CatalogError(where, "an event line reads: event <number>")
        self.finish_event()
        value = parse_number(words[1], where)
        index = len(self.events)
        if index >= len(self.numbers) or self.numbers[index] != value:
            expected = f"0x{self.numbers[index]:x}" if index < len(self.numbers) else "no further event"
            raise CatalogError(where, f"event {words[1]} where the numbers want {expected}")
        self.events.append((value, [], where))

    def finish_event(self):
        if not self.events:
            return
        value, members, where = self.events[-1]
        if len(members) != len(self.members):
            raise CatalogError(where, f"event 0x{value:x} holds {len(members)} of the {len(self.members)} members")
        event_no = members[0][1] if members[0][0] == "EventNo" else f"0x{value:x}"
        if not isinstance(event_no, str) or event_no.lower() != f"0x{value:x}":
            raise CatalogError(where, f"event 0x{value:x} names itself '{event_no}' in EventNo")


def catalog_text(events):
    catalog = {f"0x{value:x}": dict(members) for value, members, _ in events}
    return json.dumps(catalog, ensure_ascii=True, separators=(",", ":"))


def cxx_literal(piece):
    return '"' + piece.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_source(path, text):
    pieces = [text[at : at + PIECE_BYTES] for at in range(0, len(text), PIECE_BYTES)]
    out = [
        "// Generated by tools/gen/diag_event_catalog.py from hmiservice/external/diag_event_catalog.txt. Do not edit.",
        "#include <cstddef>",
        "",
        "namespace Varnix::PF::External {",
        "",
        f"extern const std::size_t DiagEventCatalogPieceCount = {len(pieces)};",
        "extern const char* const DiagEventCatalogText[] = {",
    ]
    out += [f"    {cxx_literal(piece)}," for piece in pieces]
    out += ["};", "", "}  // namespace Varnix::PF::External", ""]
    with open(path, "w", encoding="ascii") as source:
        source.write("\n".join(out))


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        events = Reader(argv[1]).read()
    except (CatalogError, OSError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    write_source(argv[2], catalog_text(events))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
