"""The schema generator on small data files: the smallest valid one, and broken ones refused with the file and line
of the fault while nothing is written."""

import contextlib
import io
import os
import unittest

from generator_case import GeneratorTestCase
import schema_gen  # found on the path that generator_case sets

# The smallest schema the generator accepts: the three polymorphic roots, one value record and its type.
VALID = (
    "type 9 ReturnInfo record\n"  # line 1
    "type 25 string string\n"
    "type 37 uint32_t uint32\n"
    "type 49 eObjectType enum\n"
    "type 27 eRequestType enum\n"
    "class ReturnInfo 2000 - 1 0x0\n"  # line 6
    "member Msg uint32_t 0 37 1 0x0\n"
    "class RTObject 1 - 1 0x0\n"
    "member Type eObjectType 6 49 1 0x5\n"
    "member Name string 5 25 1 0x5\n"
    "class ServerRequestData 909 - 1 0x0\n"  # line 11
    "member RequestType eRequestType 238 27 1 0x0\n"
    "class ServerResponseData 100000 - 1 0x0\n"
    "member ResponseType uint32_t 223 37 1 0x0\n"
    "member Retinfo ReturnInfo 221 9 1 0x0\n"  # line 15
)
LAST_LINE = "member Retinfo ReturnInfo 221 9 1 0x0\n"

# (lines added behind the valid schema, line of the fault, part of the error text)
ADDED_FAULTS = [
    ("class Other 2000 - 1 0x0\nmember X uint32_t 1 37 1 0x0\n", 16, "class id 2000"),
    ("class ReturnInfo 2001 - 1 0x0\n", 16, "class name ReturnInfo"),
    ("class Zero 0 - 1 0x0\n", 16, "class id 0"),
    ("member Other uint32_t 0 37 1 0x0\n", 16, "member id 0"),
    ("class Derived 2 Later 1 0x0\nclass Later 3 RTObject 1 0x0\n", 16, "base Later"),
    ("class New 2 RTObject 2 0x0\nclass Old 3 New 1 0x0\n", 17, "below its base"),
    ("class New 2 RTObject 2 0x0\nmember M uint32_t 1 37 1 0x0\n", 17, "below its class"),
    ("member Wrong string 1 37 1 0x0\n", 16, "spelt uint32_t"),
    ("member Odd uint32_t 1 13 1 0x0\n", 16, "member type id 13"),
    ("class Empty 7 - 1 0x0\n", 16, "root class Empty has no members"),
    ("klass X 7 - 1 0x0\n", 16, "unknown record 'klass'"),
    ("member Short uint32_t 1 37 1\n", 16, "takes 6 fields"),
    ("member Bad uint32_t x1 37 1 0x0\n", 16, "member id 'x1'"),
    ("member Bad uint32_t 1 37 1 5\n", 16, "member flags '5'"),
    ("alias DINT 8\n", 16, "member type id 8"),
    ("alias UDINT 37\nalias UDINT 37\n", 16, "alias UDINT"),
    ("type 37 uint32_t2 uint32\n", 16, "member type id 37"),
    ("type 5 float real\n", 16, "unknown kind 'real'"),
    ("type 48 list<string> vector\n", 16, "vector<...>"),
    ("type 3 Derived record\nclass Derived 2002 ReturnInfo 1 0x0\n", 16, "record type Derived"),
    (
        "type 40 Later record\nclass Later 3001 - 11 0x0\nmember A uint32_t 7 37 11 0x0\nclass Holder 3002 - 1 0x0\n"
        "member L Later 8 40 1 0x0\n",
        20,
        "record Later",
    ),
    ("init ReturnInfo Nothing 1\n", 16, "Nothing is no own member"),
    ("setter Nobody Msg\n", 16, "Nobody is no class"),
]


class SchemaGenerator(GeneratorTestCase):
    generator = schema_gen
    data_name = "schema.txt"
    output_names = ("out",)
    error_place = "{data}:{line}: error: "

    def test_accepts_a_valid_schema(self):
        self.assertEqual(self.generate(VALID), 0)
        out = self.outputs[0]
        self.assertTrue(os.path.exists(os.path.join(out, "include", "objectmodel", "DataClasses.h")))
        self.assertTrue(os.path.exists(os.path.join(out, "SchemaRows.cpp")))

    def test_names_the_class_ids_and_member_ids(self):
        added = (
            "class Session 901 RTObject 1 0x0\n"
            "member Address string 263 25 1 0x0\n"
            "member Port uint32_t 264 37 1 0x0\n"
            "class Plain 902 RTObject 1 0x0\n"
            "class ServerRequestSessionHeartbeatData 928 ServerRequestData 1 0x0 nodata\n"
        )
        self.assertEqual(self.generate(VALID + added), 0)
        with open(os.path.join(self.outputs[0], "include", "objectmodel", "DataClasses.h"), encoding="utf-8") as f:
            header = f.read()
        blocks = [
            # a root: its own members, in schema order
            "class RTObjectData {\npublic:\n    static constexpr std::uint32_t kClassId = 1;\n\n"
            "    struct MemberId {\n        static constexpr std::uint32_t Type = 6;\n"
            "        static constexpr std::uint32_t Name = 5;\n    };\n",
            # a derived class: its own members on top of its base's
            "class SessionData : public RTObjectData {\npublic:\n    static constexpr std::uint32_t kClassId = 901;\n\n"
            "    struct MemberId : RTObjectData::MemberId {\n        static constexpr std::uint32_t Address = 263;\n"
            "        static constexpr std::uint32_t Port = 264;\n    };\n",
            # a derived class without members of its own: its base's only
            "    static constexpr std::uint32_t kClassId = 902;\n\n    struct MemberId : RTObjectData::MemberId {};\n",
            "    struct MemberId {\n        static constexpr std::uint32_t ResponseType = 223;\n"
            "        static constexpr std::uint32_t Retinfo = 221;\n    };\n",
            # the classes without a data class, and only those
            "namespace SchemaOnlyClassId {\ninline constexpr std::uint32_t ServerRequestSessionHeartbeatData = 928;\n"
            "}  // namespace SchemaOnlyClassId\n",
        ]
        for block in blocks:
            self.assertIn(block, header)

    def test_refuses_broken_schemas_with_file_and_line(self):
        faults = [(LAST_LINE, LAST_LINE + added, line, message) for added, line, message in ADDED_FAULTS]
        faults.append((VALID, "member A uint32_t 0 37 1 0x0\n" + VALID, 1, "member before the first class"))
        self.assert_refuses_each_fault(VALID, faults)

    def test_refuses_a_schema_without_the_polymorphic_roots(self):
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            status = self.generate("type 37 uint32_t uint32\nclass ReturnInfo 2000 - 1 0x0\nmember Msg uint32_t 0 37 1 0x0\n")
        self.assertEqual(status, 1)
        self.assertIn(f"{self.data}:3: error: the schema has no root class RTObject", errors.getvalue())


if __name__ == "__main__":
    unittest.main()
