#!/usr/bin/env python3
"""Turns the object-model schema data file into C++.

Usage: schema_gen.py <schema data file> <output folder>

Reads only the data file, checks its rules and writes the headers into <output folder>/include/objectmodel and
the sources into <output folder>:
  SchemaEnums.h        the schema enumerations (32-bit, no enumerators)
  DataClasses.h        one data class per schema class that has one, with its class id and member ids, and
                       the class ids of the classes without one
  MemberTypeTraits.h   member type id -> C++ type of a member of that type
  DataClassList.h      ZV_FOR_EACH_DATA_CLASS(X): every data class
  SchemaRows.cpp       constant rows of classes, members, member types, aliases, IEC sizes
  DataClasses<N>.cpp   destructors and per-class member-address lookups
  ObjectDispatch.cpp   the factories and the polymorphic member-address lookups
On a breach of a rule it writes "<file>:<line>: error: <text>" and exits with 1, writing nothing.
"""

import os
import re
import sys

DATA_CLASS_UNITS = 4

SCALAR_KINDS = {
    "uint8": "std::uint8_t", "uint16": "std::uint16_t", "uint32": "std::uint32_t", "uint64": "std::uint64_t",
    "int8": "std::int8_t", "int16": "std::int16_t", "int32": "std::int32_t", "int64": "std::int64_t",
    "float": "float", "double": "double", "bool": "ByteBool", "char": "char",
}
KINDS = set(SCALAR_KINDS) | {"string", "enum", "record", "object", "objects", "vector", "map", "array"}
OBJECT_ROOT = 1          # class id of the root of the runtime object tree
OBJECT_ROOT_MEMBER = "Type"
POLYMORPHIC_ROOTS = {    # root class name -> (dispatcher, class-id member)
    "RTObject": ("GetAttributeAddress", "Type"),
    "ServerRequestData": ("GetRequestMemberAddress", "RequestType"),
    "ServerResponseData": ("GetResponseMemberAddress", "ResponseType"),
}
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class SchemaError(Exception):
    def __init__(self, path, line, text):
        super().__init__(f"{path}:{line}: error: {text}")


class MemberType:
    def __init__(self, line, tid, name, kind, spelling):
        self.line, self.id, self.name, self.kind = line, tid, name, kind
        self.spelling = spelling or name   # how member rows write the type
        self.cpp = None


class Member:
    def __init__(self, line, name, type_name, mid, tid, since, flags):
        self.line, self.name, self.type_name = line, name, type_name
        self.id, self.type_id, self.since, self.flags = mid, tid, since, flags
        self.init = None
        self.setter = False
        self.cpp = None
        self.scalar = False


class Class:
    def __init__(self, line, name, cid, base_name, since, flags, nodata):
        self.line, self.name, self.id, self.base_name = line, name, cid, base_name
        self.since, self.flags, self.nodata = since, flags, nodata
        self.base = None
        self.members = []

    def chain(self):
        c, out = self, []
        while c is not None:
            out.append(c)
            c = c.base
        return out

    def root(self):
        return self.chain()[-1]


class Schema:
    def __init__(self, path):
        self.path = path
        self.types, self.types_by_name, self.aliases, self.iec = {}, {}, [], []
        self.classes, self.classes_by_name, self.classes_by_id = [], {}, {}
        self.member_ids = {}
        self.last_line = 0

    def fail(self, line, text):
        raise SchemaError(self.path, line, text)


def parse_int(schema, line, text, what, base=10):
    try:
        value = int(text, base)
    except ValueError:
        schema.fail(line, f"{what} '{text}' is not a number")
    if value < 0 or value > 0xFFFFFFFF:
        schema.fail(line, f"{what} {text} does not fit 32 bits")
    return value


def parse_hex(schema, line, text, what):
    if not re.match(r"^0x[0-9a-fA-F]+$", text):
        schema.fail(line, f"{what} '{text}' is not a hexadecimal number (0x...)")
    return parse_int(schema, line, text[2:], what, 16)


def expect_fields(schema, line, fields, counts):
    if len(fields) not in counts:
        want = " or ".join(str(c - 1) for c in counts)
        schema.fail(line, f"'{fields[0]}' takes {want} fields, found {len(fields) - 1}")


def parse(path):
    schema = Schema(path)
    current = None
    inits = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            schema.last_line = number
            text = raw.split("#", 1)[0].strip()
            if not text:
                continue
            fields = text.split()
            record = fields[0]
            if record == "type":
                expect_fields(schema, number, fields, (4, 5))
                tid = parse_int(schema, number, fields[1], "member type id")
                if fields[3] not in KINDS:
                    schema.fail(number, f"unknown kind '{fields[3]}' of member type {fields[2]}")
                if tid in schema.types:
                    schema.fail(number, f"member type id {tid} already given on line {schema.types[tid].line}")
                if fields[2] in schema.types_by_name:
                    schema.fail(number, f"member type name {fields[2]} already given on line "
                                        f"{schema.types_by_name[fields[2]].line}")
                t = MemberType(number, tid, fields[2], fields[3], fields[4] if len(fields) == 5 else None)
                schema.types[tid] = t
                schema.types_by_name[t.name] = t
            elif record == "alias":
                expect_fields(schema, number, fields, (3,))
                schema.aliases.append((number, fields[1], parse_int(schema, number, fields[2], "member type id")))
            elif record == "iec":
                expect_fields(schema, number, fields, (3,))
                size = parse_int(schema, number, fields[2], "size")
                if size == 0 or size > 255:
                    schema.fail(number, f"IEC size {size} is not 1 to 255")
                if any(name == fields[1] for _, name, _ in schema.iec):
                    schema.fail(number, f"IEC type {fields[1]} given twice")
                schema.iec.append((number, fields[1], size))
            elif record == "class":
                expect_fields(schema, number, fields, (6, 7))
                if len(fields) == 7 and fields[6] != "nodata":
                    schema.fail(number, f"unknown class option '{fields[6]}'")
                name = fields[1]
                if not IDENT.match(name):
                    schema.fail(number, f"class name '{name}' is not an identifier")
                cid = parse_int(schema, number, fields[2], "class id")
                if cid == 0:
                    schema.fail(number, f"class {name} has class id 0")
                if name in schema.classes_by_name:
                    schema.fail(number, f"class name {name} already given on line {schema.classes_by_name[name].line}")
                if cid in schema.classes_by_id:
                    schema.fail(number, f"class id {cid} already given to {schema.classes_by_id[cid].name} "
                                        f"on line {schema.classes_by_id[cid].line}")
                current = Class(number, name, cid, fields[3], parse_int(schema, number, fields[4], "since-version"),
                                parse_hex(schema, number, fields[5], "type flags"), len(fields) == 7)
                if current.base_name != "-":
                    base = schema.classes_by_name.get(current.base_name)
                    if base is None:
                        schema.fail(number, f"base {current.base_name} of {name} is not a class given earlier")
                    if current.since < base.since:
                        schema.fail(number, f"class {name} since {current.since} is below its base "
                                            f"{base.name} since {base.since}")
                    current.base = base
                schema.classes.append(current)
                schema.classes_by_name[name] = current
                schema.classes_by_id[cid] = current
            elif record == "member":
                expect_fields(schema, number, fields, (7,))
                if current is None:
                    schema.fail(number, "member before the first class")
                if not IDENT.match(fields[1]):
                    schema.fail(number, f"member name '{fields[1]}' is not an identifier")
                m = Member(number, fields[1], fields[2], parse_int(schema, number, fields[3], "member id"),
                           parse_int(schema, number, fields[4], "member type id"),
                           parse_int(schema, number, fields[5], "since-version"),
                           parse_hex(schema, number, fields[6], "member flags"))
                if m.id in schema.member_ids:
                    schema.fail(number, f"member id {m.id} already given on line {schema.member_ids[m.id].line}")
                if any(other.name == m.name for other in current.members):
                    schema.fail(number, f"member {m.name} given twice in class {current.name}")
                if m.since < current.since:
                    schema.fail(number, f"member {m.name} since {m.since} is below its class "
                                        f"{current.name} since {current.since}")
                schema.member_ids[m.id] = m
                current.members.append(m)
            elif record == "init":
                expect_fields(schema, number, fields, (4,))
                inits.append((number, fields[1], fields[2], fields[3]))
            elif record == "setter":
                expect_fields(schema, number, fields, (3,))
                inits.append((number, fields[1], fields[2], None))
            else:
                schema.fail(number, f"unknown record '{record}'")
    check(schema, inits)
    return schema


def element_names(schema, t):
    """Names inside the angle brackets of a container member type, checked against its kind."""
    m = re.match(r"^(vector|map|array)<(.+)>$", t.name)
    if t.kind in ("vector", "map", "array"):
        if not m or m.group(1) != t.kind:
            schema.fail(t.line, f"member type {t.name} does not have the form {t.kind}<...>")
        parts = m.group(2).split(",")
        want = {"vector": 1, "map": 2, "array": 2}[t.kind]
        if len(parts) != want:
            schema.fail(t.line, f"member type {t.name} needs {want} argument(s)")
        return parts
    if m and t.kind != "objects":
        schema.fail(t.line, f"member type {t.name} has kind {t.kind}, not {m.group(1)}")
    return []


def resolve_cpp(schema, name, line):
    """C++ type of a type name that stands inside a container."""
    t = schema.types_by_name.get(name)
    if t is not None:
        return t.cpp
    c = schema.classes_by_name.get(name)
    if c is not None and not c.nodata and c.base is None:
        return data_class_name(c)
    schema.fail(line, f"'{name}' is neither a member type nor a value class with a data class")


def data_class_name(c):
    return c.name + "Data" if c.root().id == OBJECT_ROOT else c.name


def check(schema, inits):
    # member types: C++ types, records naming root value classes, containers
    for t in sorted(schema.types.values(), key=lambda t: t.kind in ("vector", "map", "array")):
        element_names(schema, t)
        if t.kind in SCALAR_KINDS:
            t.cpp = SCALAR_KINDS[t.kind]
        elif t.kind == "string":
            t.cpp = "std::string"
        elif t.kind == "enum":
            if not IDENT.match(t.name):
                schema.fail(t.line, f"enumeration name '{t.name}' is not an identifier")
            t.cpp = t.name
        elif t.kind == "record":
            c = schema.classes_by_name.get(t.name)
            if c is None or c.base is not None or c.nodata:
                schema.fail(t.line, f"record type {t.name} names no root value class with a data class")
            t.cpp = data_class_name(c)
        elif t.kind == "object":
            t.cpp = "RTObjectData*"
        elif t.kind == "objects":
            t.cpp = "std::vector<RTObjectData*>"
    for t in schema.types.values():
        parts = element_names(schema, t)
        if t.kind == "vector":
            t.cpp = f"std::vector<{resolve_cpp(schema, parts[0], t.line)}>"
        elif t.kind == "map":
            t.cpp = f"std::map<{resolve_cpp(schema, parts[0], t.line)}, {resolve_cpp(schema, parts[1], t.line)}>"
        elif t.kind == "array":
            if not parts[1].isdigit() or int(parts[1]) == 0:
                schema.fail(t.line, f"array size '{parts[1]}' of {t.name} is not a positive number")
            t.cpp = f"std::array<{resolve_cpp(schema, parts[0], t.line)}, {parts[1]}>"
    spellings = {}
    for t in schema.types.values():
        spellings.setdefault(t.spelling, t)
    for line, name, tid in schema.aliases:
        if tid not in schema.types:
            schema.fail(line, f"alias {name} names member type id {tid}, which has no type line")
        if name in schema.types_by_name or sum(1 for _, n, _ in schema.aliases if n == name) > 1:
            schema.fail(line, f"alias {name} is already a type name or alias")
    # classes and members
    for c in schema.classes:
        if c.base is None and not c.members:
            schema.fail(c.line, f"root class {c.name} has no members")
        if c.base is not None and c.base.nodata and not c.nodata:
            schema.fail(c.line, f"class {c.name} has a data class but its base {c.base.name} has none")
        for m in c.members:
            t = schema.types.get(m.type_id)
            if t is None:
                schema.fail(m.line, f"member {m.name} has member type id {m.type_id}, which has no type line")
            if m.type_name != t.spelling:
                schema.fail(m.line, f"member {m.name} writes type name {m.type_name} but member type id "
                                    f"{m.type_id} is spelt {t.spelling}")
            held_names = [t.name] if t.kind == "record" else element_names(schema, t)[:1] if t.kind == "vector" else []
            for held in (schema.classes_by_name.get(n) for n in held_names):
                if held is not None and m.since < held.since:
                    schema.fail(m.line, f"member {m.name} since {m.since} is below the since {held.since} "
                                        f"of the record {held.name} that it holds")
            m.cpp = t.cpp
            m.scalar = t.kind in SCALAR_KINDS or t.kind == "enum"
    for name, (_, id_member) in POLYMORPHIC_ROOTS.items():
        root = schema.classes_by_name.get(name)
        if root is None or root.base is not None or root.nodata:
            schema.fail(schema.last_line, f"the schema has no root class {name} with a data class")
        if root.members[0].name != id_member:
            schema.fail(root.line, f"class {name} must begin with its class-id member {id_member}")
    if schema.classes_by_name["RTObject"].id != OBJECT_ROOT:
        schema.fail(schema.classes_by_name["RTObject"].line, f"class RTObject must have class id {OBJECT_ROOT}")
    for line, cname, mname, value in inits:
        c = schema.classes_by_name.get(cname)
        if c is None or c.nodata:
            schema.fail(line, f"{cname} is no class with a data class")
        m = next((m for m in c.members if m.name == mname), None)
        if m is None:
            schema.fail(line, f"{mname} is no own member of {cname}")
        if value is None:
            m.setter = True
            continue
        if not m.scalar or m.cpp == "ByteBool":
            schema.fail(line, f"init of {cname}.{mname}: only number and enumeration members take a value")
        if not re.match(r"^-?[0-9]+$", value):
            schema.fail(line, f"init value '{value}' is not an integer")
        m.init = value


# ----------------------------------------------------------------------------------------------------------------
# output


HEADER_NOTE = "// Generated by tools/gen/schema_gen.py from hmiservice/objectmodel/schema.txt. Do not edit.\n"


def data_classes(schema):
    return [c for c in schema.classes if not c.nodata]


def ordered_for_definition(schema):
    """Data classes ordered so that every base and every record held by value or in a container comes first."""
    done, out = set(), []
    pending = data_classes(schema)

    def deps(c):
        names = set()
        if c.base is not None:
            names.add(c.base.name)
        for m in c.members:
            for word in re.findall(r"[A-Za-z_][A-Za-z0-9_]*", m.type_name):
                held = schema.classes_by_name.get(word)
                if held is not None and held is not c and held.root().id != OBJECT_ROOT:
                    names.add(held.name)
        return names

    def visit(c, stack):
        if c.name in done:
            return
        if c.name in stack:
            schema.fail(c.line, f"class {c.name} holds itself by value")
        stack.add(c.name)
        for name in sorted(deps(c)):
            visit(schema.classes_by_name[name], stack)
        stack.discard(c.name)
        done.add(c.name)
        out.append(c)

    for c in pending:
        visit(c, set())
    return out


def default_init(m):
    if m.init is not None:
        return f" = static_cast<{m.cpp}>({m.init})" if m.cpp not in SCALAR_KINDS.values() else f" = {m.init}"
    if m.cpp.endswith("*"):
        return " = nullptr"
    if m.scalar or m.cpp.startswith("std::array"):
        return "{}"
    return ""


def emit_member_ids(c):
    """MemberId::<member name>: the member ids of a class, those of its bases taken over from theirs."""
    base = f" : {data_class_name(c.base)}::MemberId" if c.base else ""
    if not c.members:
        return [f"    struct MemberId{base} {{}};"]
    return ([f"    struct MemberId{base} {{"] +
            [f"        static constexpr std::uint32_t {m.name} = {m.id};" for m in c.members] + ["    };"])


def emit_data_class(c):
    name = data_class_name(c)
    base = f" : public {data_class_name(c.base)}" if c.base else ""
    dtor = f"~{name}() override;" if c.base else f"virtual ~{name}();"
    out = [f"class {name}{base} {{", "public:",
           f"    static constexpr std::uint32_t kClassId = {c.id};", ""] + emit_member_ids(c) + ["",
           f"    {name}() = default;",
           f"    {name}(const {name}&) = default;",
           f"    {name}({name}&&) = default;",
           f"    {name}& operator=(const {name}&) = default;",
           f"    {name}& operator=({name}&&) = default;",
           f"    {dtor}"]
    if c.members:
        out.append("")
        for m in c.members:
            out.append(f"    {m.cpp}& Get{m.name}() {{ return {m.name}; }}")
            if m.scalar or m.cpp.endswith("*"):
                value = "bool" if m.cpp == "ByteBool" else m.cpp
                out.append(f"    {value} Get{m.name}() const {{ return {m.name}; }}")
            else:
                out.append(f"    const {m.cpp}& Get{m.name}() const {{ return {m.name}; }}")
            if m.setter:
                out.append(f"    void Set{m.name}({m.cpp} value) {{ {m.name} = value; }}")
        out.append("")
        out.append(f"    static void GetMemberAddress({name}* object, const std::uint32_t& memberId, void*& address);")
        out.append("")
        for m in c.members:
            out.append(f"    {m.cpp} {m.name}{default_init(m)};")
    out.append("};")
    return "\n".join(out)


def gen_enums(schema):
    lines = [HEADER_NOTE, "#pragma once", "", "#include <cstdint>", "",
             "// Enumerations of the object model. Every one is 32 bits wide and holds any value that a peer sends;",
             "// the values that the system compares with are named where they are compared.", ""]
    for t in sorted(schema.types.values(), key=lambda t: t.id):
        if t.kind == "enum":
            lines.append(f"enum {t.name} : std::uint32_t {{}};")
    return "\n".join(lines) + "\n"


def gen_data_classes(schema):
    lines = [HEADER_NOTE, "#pragma once", "",
             "#include <array>", "#include <cstdint>", "#include <map>", "#include <string>", "#include <vector>", "",
             '#include "objectmodel/ByteBool.h"', '#include "objectmodel/SchemaEnums.h"', "",
             "// Data classes of the object model: one field per schema member, base members first. Pointers to",
             "// RTObjectData and the elements of vectors of them are not owned by the object that holds them.", ""]
    for c in data_classes(schema):
        lines.append(f"class {data_class_name(c)};")
    lines.append("")
    for c in ordered_for_definition(schema):
        lines.append(emit_data_class(c))
        lines.append("")
    lines += ["// Class ids of the schema classes that are schema records only and have no data class.",
              "namespace SchemaOnlyClassId {"]
    lines += [f"inline constexpr std::uint32_t {c.name} = {c.id};" for c in schema.classes if c.nodata]
    lines += ["}  // namespace SchemaOnlyClassId", ""]
    return "\n".join(lines)


def gen_traits(schema):
    lines = [HEADER_NOTE, "#pragma once", "", "#include <cstdint>", "", '#include "objectmodel/DataClasses.h"', "",
             "namespace Varnix::PF::Serializer {", "",
             "// C++ type of a member of the given member type id: the type that the member's field has in every",
             "// data class, so that a member address may be read and written as this type.",
             "template <std::uint32_t TypeId>", "struct MemberTypeOf;", ""]
    for t in sorted(schema.types.values(), key=lambda t: t.id):
        lines.append(f"template <> struct MemberTypeOf<{t.id}> {{ using type = {t.cpp}; }};")
    lines += ["", "template <std::uint32_t TypeId>", "using MemberType = typename MemberTypeOf<TypeId>::type;", "",
              "// Every member type id in ascending order.",
              "inline constexpr std::uint32_t kMemberTypeIds[] = {",
              "    " + ", ".join(str(t.id) for t in sorted(schema.types.values(), key=lambda t: t.id)), "};", "",
              "}  // namespace Varnix::PF::Serializer", ""]
    return "\n".join(lines)


def gen_class_list(schema):
    lines = [HEADER_NOTE, "#pragma once", "", '#include "objectmodel/DataClasses.h"', "",
             "// Calls X(data class) for every data class, in construction order.",
             "#define ZV_FOR_EACH_DATA_CLASS(X) \\"]
    lines += [f"    X({data_class_name(c)}) \\" for c in data_classes(schema)]
    lines += ["", ""]
    return "\n".join(lines)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def gen_rows(schema):
    lines = [HEADER_NOTE, '#include "SchemaRows.h"', "", "namespace Varnix::PF::Serializer::SchemaRows {", "",
             "namespace {", "", "constexpr MemberRow kMemberRows[] = {"]
    first = 0
    class_rows = []
    for c in schema.classes:
        for m in c.members:
            lines.append(f"    {{{c_string(m.name)}, {c_string(m.type_name)}, 0x{m.flags:x}, {m.id}, {m.type_id}, "
                         f"{m.since}}},")
        base = c.base.id if c.base else 0
        class_rows.append(f"    {{{c_string(c.name)}, {c.id}, {base}, {c.since}, 0x{c.flags:x}, {first}, "
                          f"{len(c.members)}}},")
        first += len(c.members)
    lines += ["};", "", "constexpr ClassRow kClassRows[] = {"] + class_rows + ["};", ""]
    lines.append("constexpr MemberTypeRow kMemberTypeRows[] = {")
    for t in sorted(schema.types.values(), key=lambda t: t.id):
        lines.append(f"    {{{t.id}, {c_string(t.name)}}},")
    lines += ["};", "", "constexpr AliasRow kAliasRows[] = {"]
    for _, name, tid in schema.aliases:
        lines.append(f"    {{{c_string(name)}, {tid}}},")
    lines += ["};", "", "constexpr IecSizeRow kIecSizeRows[] = {"]
    for _, name, size in schema.iec:
        lines.append(f"    {{{c_string(name)}, {size}}},")
    lines += ["};", "", "}  // namespace", "",
              "std::span<const ClassRow> Classes() { return kClassRows; }",
              "std::span<const MemberRow> Members() { return kMemberRows; }",
              "std::span<const MemberTypeRow> MemberTypes() { return kMemberTypeRows; }",
              "std::span<const AliasRow> Aliases() { return kAliasRows; }",
              "std::span<const IecSizeRow> IecSizes() { return kIecSizeRows; }", "",
              "}  // namespace Varnix::PF::Serializer::SchemaRows", ""]
    return "\n".join(lines)


def gen_class_unit(schema, classes):
    lines = [HEADER_NOTE, '#include "objectmodel/DataClasses.h"', ""]
    for c in classes:
        name = data_class_name(c)
        lines.append(f"{name}::~{name}() = default;")
        if not c.members:
            lines.append("")
            continue
        lines += ["", f"void {name}::GetMemberAddress({name}* object, const std::uint32_t& memberId, void*& address)",
                  "{", "    if (object == nullptr) {", "        return;", "    }", "    switch (memberId) {"]
        for m in c.members:
            lines.append(f"    case {m.id}: address = &object->Get{m.name}(); return;")
        lines.append("    default: break;")
        lines.append("    }")
        if c.base is not None:
            lines.append(f"    {data_class_name(c.base)}::GetMemberAddress(object, memberId, address);")
        lines += ["}", ""]
    return "\n".join(lines)


def nearest_data_class(c):
    while c.nodata:
        c = c.base
    return c


def gen_dispatch(schema):
    lines = [HEADER_NOTE, '#include "objectmodel/ObjectFactories.h"', '#include "objectmodel/MemberAddress.h"', "",
             "void CreateObjectDataByClassId(RTObjectData*& object, std::uint32_t classId)", "{",
             "    RTObjectData* created = nullptr;", "    switch (classId) {"]
    tree = [c for c in schema.classes if c.root().id == OBJECT_ROOT and not c.nodata]
    # Every member of a data class has its initial value (default_init), so objects are made without being
    # zero-filled first.
    for c in sorted(tree, key=lambda c: c.id):
        lines.append(f"    case {c.id}: created = new {data_class_name(c)}; break;")
    lines += ["    default: return;", "    }", "    object = created;",
              "    object->GetType() = static_cast<eObjectType>(classId);", "}", ""]
    response_root = schema.classes_by_name["ServerResponseData"]
    replies = [c for c in schema.classes if c.root() is response_root and not c.nodata]
    lines += ["void CreateResponseDataByKind(ServerResponseData*& response, std::uint32_t classId)", "{",
              "    ServerResponseData* created = nullptr;", "    switch (classId) {"]
    for c in sorted(replies, key=lambda c: c.id):
        lines.append(f"    case {c.id}: created = new {data_class_name(c)}; break;")
    lines += ["    default: return;", "    }", "    response = created;",
              "    response->GetResponseType() = classId;", "}", "",
              "namespace Varnix::PF::Serializer {", ""]
    for root_name, (function, id_member) in POLYMORPHIC_ROOTS.items():
        root = schema.classes_by_name[root_name]
        root_cls = data_class_name(root)
        members = [c for c in schema.classes if c.root() is root]
        lines += [f"void {function}({root_cls}* object, const std::uint32_t& memberId, void*& address)", "{",
                  "    if (object == nullptr) {", "        return;", "    }",
                  f"    switch (static_cast<std::uint32_t>(object->Get{id_member}())) {{"]
        for c in sorted(members, key=lambda c: c.id):
            target = data_class_name(nearest_data_class(c))
            cast = "object" if target == root_cls else f"static_cast<{target}*>(object)"
            lines.append(f"    case {c.id}: {target}::GetMemberAddress({cast}, memberId, address); return;")
        if root.id == OBJECT_ROOT:
            lines.append(f"    default: {root_cls}::GetMemberAddress(object, memberId, address); return;")
        else:
            lines.append("    default: return;")
        lines += ["    }", "}", ""]
    lines += ["}  // namespace Varnix::PF::Serializer", ""]
    return "\n".join(lines)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(schema, outdir):
    files = {
        "SchemaEnums.h": gen_enums(schema),
        "DataClasses.h": gen_data_classes(schema),
        "MemberTypeTraits.h": gen_traits(schema),
        "DataClassList.h": gen_class_list(schema),
        "SchemaRows.cpp": gen_rows(schema),
        "ObjectDispatch.cpp": gen_dispatch(schema),
    }
    classes = data_classes(schema)
    per_unit = -(-len(classes) // DATA_CLASS_UNITS)
    for unit in range(DATA_CLASS_UNITS):
        files[f"DataClasses{unit}.cpp"] = gen_class_unit(schema, classes[unit * per_unit:(unit + 1) * per_unit])
    for name, text in files.items():
        # Headers go where the library's layers include them from, as "objectmodel/<name>".
        folder = os.path.join(outdir, "include", "objectmodel") if name.endswith(".h") else outdir
        write(os.path.join(folder, name), text)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        schema = parse(argv[1])
    except SchemaError as error:
        print(error, file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{argv[1]}: error: {error.strerror}", file=sys.stderr)
        return 1
    generate(schema, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
