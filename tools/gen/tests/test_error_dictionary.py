"""The error dictionary generator on small data files, a valid one and ones with one fault each."""

import unittest

from generator_case import GeneratorTestCase
import error_dictionary  # found on the path that generator_case sets

VALID = (
    "table classes 2\n"  # line 1
    "0 SUCCESS\n"
    "8 ERR\n"
    "table subsystems 1\n"  # line 4
    "10 TC 10\n"
    "table attributes TC 2\n"  # line 6
    "1 Speed\n"
    "2 Torque\n"
    "table errors TC 5\n"  # line 9
    "group 0x1000 Bad_ Bad_Default\n"
    "0 OK\n"
    "65535 Default\n"
    "table files TC 1\n"  # line 13
    "65535 TC_MAX\n"
)

# (text replaced, replacement, line of the fault, part of the error text)
FAULTS = [
    ("table classes 2\n", "table classes 3\n", 1, "declares 3 rows but holds 2"),
    ("table errors TC 5\n", "table errors TC 4\n", 9, "declares 4 rows but holds 5"),
    ("65535 Default\n", "0 Default\n", 12, "key 0 given twice"),
    ("0 OK\n", "4097 OK\n", 11, "key 4097 given twice"),
    ("0 OK\n", "0 O-K\n", 11, "malformed name 'O-K'"),
    ("0 OK\n", "0 class\n", 11, "malformed name 'class'"),
    ("0 OK\n", "0 __OK\n", 11, "malformed name '__OK'"),
    ("65535 TC_MAX\n", "65535 TC MAX\n", 14, "has 2 fields"),
    ("0 OK\n", "65536 OK\n", 11, "lies outside 0 to 65535"),
    ("0 OK\n", "x1 OK\n", 11, "is not a number"),
    ("10 TC 10\n", "10 TC 16\n", 5, "module number 16"),
    ("table subsystems 1\n10 TC 10\n", "table subsystems 2\n10 TC 10\n11 UA 10\n", 6, "module 10 given twice"),
    ("table files TC 1\n65535 TC_MAX\n", "", 5, "subsystem TC has no table files"),
    ("table classes 2\n", "0 OK\ntable classes 2\n", 1, "row outside a table"),
    ("table attributes TC 2\n1 Speed\n2 Torque\n", "", 7, "before the attributes table"),
    ("table files TC 1\n", "table files TC 1\n65535 TC_MAX\ntable files TC 1\n", 15, "given twice"),
    ("table files TC 1\n", "table files UA 1\n0 UA_MIN\ntable files TC 1\n", 13, "belongs to no subsystem"),
    ("table classes 2\n", "table colours 2\n", 1, "malformed table header"),
]


class ErrorDictionaryGenerator(GeneratorTestCase):
    generator = error_dictionary
    data_name = "dictionary.txt"
    output_names = ("names.h", "tables.cpp")

    def read(self, path):
        with open(path, encoding="utf-8") as generated:
            return generated.read()

    def test_writes_names_and_tables_of_a_valid_file(self):
        self.assertEqual(self.generate(VALID), 0)
        header, source = (self.read(path) for path in self.outputs)
        self.assertIn("Bad_Torque = 4098,", header)
        self.assertIn("TC_MAX = 0xAFFFF,", header)
        self.assertIn('{4097u, "TC:Bad_Speed"}', source)
        self.assertIn('{720895u, "TC:TC_MAX"}', source)

    def test_refuses_a_broken_file_with_its_line_and_writes_nothing(self):
        self.assert_refuses_each_fault(VALID, FAULTS)


if __name__ == "__main__":
    unittest.main()
