"""The diagnosis-event catalog generator on small data files, a valid one and ones with one fault each."""

import json
import unittest

from generator_case import GeneratorTestCase
import diag_event_catalog  # found on the path that generator_case sets

VALID = (
    "# two events\n"  # line 1
    "events 2\n"
    "numbers 0x1000 0x2f0e-0x2f0e\n"
    "members EventNo 中文详情 Last\n"
    "\n"
    "event 0x1000\n"  # line 6
    'EventNo "0x1000"\n'
    '中文详情 "断电 {0}\\n"\n'
    "Last null\n"
    "event 0x2f0e\n"  # line 10
    'EventNo "0x2F0E"\n'
    '中文详情 "a\\"b\\\\c"\n'
    'Last ""\n'
)

# (text replaced, replacement, line of the fault, part of the error text)
FAULTS = [
    ("events 2\n", "events 3\n", 6, "the numbers name 2 events, the count says 3"),
    ("numbers 0x1000 0x2f0e-0x2f0e\n", "numbers 0x1000-0x1002\n", 6, "the numbers name 3 events"),
    ("numbers 0x1000 ", "numbers 0x2f0f 0x1000 ", 3, "ascending order"),
    ("numbers 0x1000 ", "numbers 0xfff ", 3, "outside 0x1000 to 0xf00d"),
    ("numbers 0x1000 ", "numbers 0x0fff ", 3, "not 0x and lower-case"),
    ("event 0x2f0e\n", "event 0x2F0E\n", 10, "not 0x and lower-case"),
    ("event 0x2f0e\n", "event 0x2f0d\n", 10, "where the numbers want 0x2f0e"),
    ('EventNo "0x2F0E"\n', 'EventNo "0x2f0f"\n', 10, "names itself '0x2f0f'"),
    ("Last null\n", "", 6, "holds 2 of the 3 members"),
    ("Last null\n", "Last null\nLast null\n", 10, "wants no further member"),
    ('中文详情 "断电 {0}\\n"\n', "中文详情 null\n", 8, "must be a text"),
    ('中文详情 "断电 {0}\\n"\n', "中文详情 断电\n", 8, "no JSON literal"),
    ('中文详情 "断电 {0}\\n"\n', 'Other "x"\n', 8, "wants member '中文详情'"),
    ("Last null\n", "Last 3\n", 9, "must be a text or null"),
    ("members EventNo 中文详情 Last\n", "members EventNo Last Last\n", 4, "each once"),
    ("events 2\n", "events 2\nevents 2\n", 3, "given twice"),
    ("\nevent 0x1000\n", '\nEventNo "x"\nevent 0x1000\n', 6, "before the first event"),
]


class DiagEventCatalogGenerator(GeneratorTestCase):
    generator = diag_event_catalog
    data_name = "catalog.txt"
    output_names = ("catalog.cpp",)

    def embedded_text(self):
        """The concatenated pieces, read back from the C++ literals."""
        with open(self.outputs[0], encoding="ascii") as generated:
            lines = [line.strip() for line in generated if line.startswith('    "')]
        pieces = [json.loads(line.rstrip(",")) for line in lines]
        self.assertTrue(all(len(piece) <= 100 for piece in pieces))
        return "".join(pieces)

    def test_embeds_the_catalog_as_ascii_json_in_pieces(self):
        self.assertEqual(self.generate(VALID), 0)
        catalog = json.loads(self.embedded_text())
        self.assertEqual(
            catalog,
            {
                "0x1000": {"EventNo": "0x1000", "中文详情": "断电 {0}\n", "Last": None},
                "0x2f0e": {"EventNo": "0x2F0E", "中文详情": 'a"b\\c', "Last": ""},
            },
        )
        self.assertIn("\\u65ad", self.embedded_text())

    def test_refuses_a_broken_file_with_its_line_and_writes_nothing(self):
        self.assert_refuses_each_fault(VALID, FAULTS)


if __name__ == "__main__":
    unittest.main()
