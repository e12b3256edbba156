#!/usr/bin/env python3
"""Turns hmiservice/common/error_dictionary.txt into C++.

    error_dictionary.py <dictionary.txt> <ResultCodeNames.h> <ErrorDictionaryTables.cpp>

The header names every class, subsystem, error code and file id as C++ constants; the source holds the
dictionary tables that ResultCodeToString reads. The data file is checked first: a table whose row count
differs from its header, a key given twice, a malformed name or number and a subsystem without both of its
tables are refused with <file>:<line>, and nothing is written.
"""

import re
import sys
from dataclasses import dataclass, field

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
CXX_KEYWORDS = set(
    "alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class "
    "compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype "
    "default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline "
    "int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register "
    "reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template "
    "this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t "
    "while xor xor_eq".split()
)
# Largest value of each field of a result code.
MAX_CLASS = 0xF
MAX_SUBSYSTEM = 0xFF
MAX_CODE = 0xFFFF
MAX_MODULE = 0xF
MAX_FILE_NUMBER = 0xFFFF
TABLE_KINDS = ("classes", "subsystems", "errors", "files", "attributes")


class DictionaryError(Exception):
    def __init__(self, where, message):
        super().__init__(f"{where}: {message}")


@dataclass
class Table:
    kind: str
    subsystem: str  # empty for classes and subsystems
    declared: int
    where: str
    rows: dict = field(default_factory=dict)  # key -> (name, extra, where)

    def title(self):
        return f"table {self.kind} {self.subsystem}".rstrip()

    def add(self, key, name, extra, where):
        if key in self.rows:
            raise DictionaryError(where, f"key {key} given twice in {self.title()} (first at {self.rows[key][2]})")
        self.rows[key] = (name, extra, where)


def parse_number(text, where, limit, what):
    try:
        value = int(text, 0)
    except ValueError:
        raise DictionaryError(where, f"{what} '{text}' is not a number") from None
    if not 0 <= value <= limit:
        raise DictionaryError(where, f"{what} {value} lies outside 0 to {limit}")
    return value


def check_name(text, where):
    if not IDENTIFIER.match(text) or text in CXX_KEYWORDS:
        raise DictionaryError(where, f"malformed name '{text}': a name is an identifier and no C++ keyword")
    if text.startswith("__") or re.match(r"_[A-Z]", text):
        raise DictionaryError(where, f"malformed name '{text}': names starting with __ or _ and a capital are reserved")
    return text


def read_tables(path):
    tables = []
    current = None
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "table":
                current = read_header(words, where)
                tables.append(current)
                continue
            if current is None:
                raise DictionaryError(where, "row outside a table")
            read_row(current, words, where, tables)
    for table in tables:
        if len(table.rows) != table.declared:
            raise DictionaryError(table.where, f"{table.title()} declares {table.declared} rows but holds {len(table.rows)}")
    return tables


def read_header(words, where):
    if len(words) < 3 or words[1] not in TABLE_KINDS:
        raise DictionaryError(where, f"malformed table header; kinds are {', '.join(TABLE_KINDS)}")
    per_subsystem = words[1] not in ("classes", "subsystems")
    if len(words) != (4 if per_subsystem else 3):
        raise DictionaryError(where, f"malformed header of table {words[1]}")
    subsystem = check_name(words[2], where) if per_subsystem else ""
    return Table(words[1], subsystem, parse_number(words[-1], where, 1 << 20, "row count"), where)


def read_row(table, words, where, tables):
    if table.kind == "errors" and words[0] == "group":
        expand_group(table, words, where, tables)
        return
    arity = 3 if table.kind == "subsystems" else 2
    if len(words) != arity:
        raise DictionaryError(where, f"a row of {table.title()} has {arity} fields, this one {len(words)}")
    limit = {"classes": MAX_CLASS, "subsystems": MAX_SUBSYSTEM, "files": MAX_FILE_NUMBER}.get(table.kind, MAX_CODE)
    key = parse_number(words[0], where, limit, "key")
    extra = parse_number(words[2], where, MAX_MODULE, "module number") if arity == 3 else None
    table.add(key, check_name(words[1], where), extra, where)


def expand_group(table, words, where, tables):
    """group <base> <prefix> <name of index 0>: one row per attribute of the subsystem."""
    if len(words) != 4:
        raise DictionaryError(where, "a group row reads: group <base> <prefix> <name of index 0>")
    attributes = next((t for t in tables if t.kind == "attributes" and t.subsystem == table.subsystem), None)
    if attributes is None:
        raise DictionaryError(where, f"group row before the attributes table of {table.subsystem}")
    base = parse_number(words[1], where, MAX_CODE, "group base")
    table.add(base, check_name(words[3], where), None, where)
    for index, (attribute, _, _) in sorted(attributes.rows.items()):
        if index == 0:
            raise DictionaryError(attributes.rows[0][2], "attribute index 0 is taken by the group's own row")
        if base + index > MAX_CODE:
            raise DictionaryError(where, f"group key {base + index} lies beyond {MAX_CODE}")
        table.add(base + index, check_name(words[2] + attribute, where), None, where)


@dataclass
class Subsystem:
    value: int
    name: str
    module: int
    errors: dict
    files: dict  # file id -> name


def build_dictionary(path):
    tables = read_tables(path)
    singles = {}
    per_subsystem = {}
    for table in tables:
        key = (table.kind, table.subsystem)
        previous = singles.get(key) or per_subsystem.get(key)
        if previous is not None:
            raise DictionaryError(table.where, f"{table.title()} given twice (first at {previous.where})")
        (per_subsystem if table.subsystem else singles)[key] = table
    for kind in ("classes", "subsystems"):
        if (kind, "") not in singles:
            raise DictionaryError(f"{path}:1", f"table {kind} is missing")
    classes = {key: row[0] for key, row in singles[("classes", "")].rows.items()}
    subsystems = []
    modules = {}
    names = {}
    for value, (name, module, where) in sorted(singles[("subsystems", "")].rows.items()):
        if name in names:
            raise DictionaryError(where, f"subsystem name {name} given twice (first at {names[name]})")
        if module in modules:
            raise DictionaryError(where, f"module {module} given twice (first at {modules[module]})")
        names[name], modules[module] = where, where
        tables_of = {}
        for kind in ("errors", "files"):
            table = per_subsystem.pop((kind, name), None)
            if table is None:
                raise DictionaryError(where, f"subsystem {name} has no table {kind}")
            tables_of[kind] = {key: row[0] for key, row in table.rows.items()}
        per_subsystem.pop(("attributes", name), None)
        files = {module << 16 | n: text for n, text in tables_of["files"].items()}
        subsystems.append(Subsystem(value, name, module, tables_of["errors"], files))
    for table in per_subsystem.values():
        raise DictionaryError(table.where, f"{table.title()} belongs to no subsystem of table subsystems")
    return classes, subsystems


def cxx_string(text):
    return '"' + text + '"'  # names are identifiers, so nothing needs escaping


def write_header(path, classes, subsystems):
    out = [
        "// Generated by tools/gen/error_dictionary.py from hmiservice/common/error_dictionary.txt. Do not edit.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace Varnix::PF {",
        "",
        "// Severity field of a result code.",
        "enum class ErrorClass : std::uint32_t {",
    ]
    out += [f"    {name} = {value}," for value, name in sorted(classes.items())]
    out += ["};", "", "namespace Codes {", ""]
    for sub in subsystems:
        out += [
            f"// Subsystem {sub.name}: errors by code, source files by file id (module {sub.module}).",
            f"struct {sub.name} {{",
            f"    static constexpr std::uint32_t kSubsystem = {sub.value};",
            f"    static constexpr std::uint32_t kModule = {sub.module};",
            "    enum class Error : std::uint32_t {",
        ]
        out += [f"        {name} = {key}," for key, name in sorted(sub.errors.items())]
        out += ["    };", "    enum class File : std::uint32_t {"]
        out += [f"        {name} = 0x{key:05X}," for key, name in sorted(sub.files.items())]
        out += ["    };", "};", ""]
    out += ["} // namespace Codes", "} // namespace Varnix::PF", ""]
    write_if_changed(path, out)


def write_rows(out, symbol, rows, prefix):
    out.append(f"constexpr NameRow {symbol}[] = {{")
    out += [f"    {{{key}u, {cxx_string(prefix + name)}}}," for key, name in sorted(rows.items())]
    out += ["};", ""]


def write_source(path, classes, subsystems):
    out = [
        "// Generated by tools/gen/error_dictionary.py from hmiservice/common/error_dictionary.txt. Do not edit.",
        '#include "ResultCodeDictionary.h"',
        "",
        "namespace Varnix::PF::Utility {",
        "namespace {",
        "",
    ]
    write_rows(out, "kErrorClassRows", classes, "")
    write_rows(out, "kSubsystemRows", {s.value: s.name for s in subsystems}, "")
    for sub in subsystems:
        write_rows(out, f"k{sub.name}ErrorRows", sub.errors, sub.name + ":")
        write_rows(out, f"k{sub.name}FileRows", sub.files, sub.name + ":")
        out += [
            f"constexpr NameMap {sub.name}ErrorNameMap{{k{sub.name}ErrorRows}};",
            f"constexpr NameMap {sub.name}FileNameMap{{k{sub.name}FileRows}};",
            "",
        ]
    out.append("constexpr SubsystemDictionaryEntry kSubsystemDictionary[] = {")
    out += [f"    {{{s.value}u, {s.name}ErrorNameMap, {s.name}FileNameMap}}," for s in subsystems]
    out += [
        "};",
        "",
        "} // namespace",
        "",
        "constinit const NameMap ErrorClassNameMap{kErrorClassRows};",
        "constinit const NameMap SubsystemNameMap{kSubsystemRows};",
        "constinit const std::span<const SubsystemDictionaryEntry> SubsystemDictionaryTable{kSubsystemDictionary};",
        "",
        "} // namespace Varnix::PF::Utility",
        "",
    ]
    write_if_changed(path, out)


def write_if_changed(path, lines):
    text = "\n".join(lines)
    try:
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as new:
        new.write(text)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        classes, subsystems = build_dictionary(argv[1])
    except DictionaryError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    write_header(argv[2], classes, subsystems)
    write_source(argv[3], classes, subsystems)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
