/*
 * Checks how a parameter text is split into keys and values, how keys compare and numbers read,
 * and how a block address becomes a variable name. The tables pair each input with its exact
 * result, edge cases included.
 */
#include "ParamEntries.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BlockAddress.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries Parse(std::string_view text) {
    Entries entries;
    Mardel::ForEachParamEntry(text, [&](std::string_view key, std::string_view value) {
        // Copied into strings, so the entries do not depend on the views after the callback.
        entries.emplace_back(std::string(key), std::string(value));
    });
    return entries;
}

// A part without an equals sign is dropped, while an empty key or value is kept:
// ";;noequals;=v;k=" leaves only {"", "v"} and {"k", ""}.
TEST(ParamEntriesTest, EntriesAreSplitAtSemicolonsAndTheFirstEquals) {
    const struct {
        const char* text;
        Entries expected;
    } cases[] = {
        {"IP=10.0.0.1;Ip2=10.0.0.2;MultiLink=1", {{"IP", "10.0.0.1"}, {"Ip2", "10.0.0.2"}, {"MultiLink", "1"}}},
        {"ip=;x=a=b;", {{"ip", ""}, {"x", "a=b"}}},
        {";;noequals;=v;k=", {{"", "v"}, {"k", ""}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(c.text), c.expected) << c.text;
    }
}

// Leading blanks are skipped and reading stops at the first non-digit, so " 12x" gives 12; text
// without digits gives 0.
TEST(ParamEntriesTest, KeysCompareWithoutCaseAndValuesReadAsTheCLibraryDoes) {
    EXPECT_TRUE(Mardel::EqualsNoCase("PLCProductNumber", "plcproductnumber"));
    EXPECT_FALSE(Mardel::EqualsNoCase("ip", "ip2"));
    EXPECT_EQ(Mardel::DecimalValue(" 12x"), 12);
    EXPECT_EQ(Mardel::DecimalValue("-3"), -3);
    EXPECT_EQ(Mardel::DecimalValue("yes"), 0);
    EXPECT_EQ(Mardel::DecimalValue(""), 0);
}

// The first colon ends the prefix, but with nothing after it the text stays whole, as "plc:"
// shows.
TEST(BlockAddressTest, NameIsTheUpperCasedAddressAfterItsColonBeforeItsLastHash) {
    const struct {
        const char* address;
        const char* name;
    } cases[] = {
        {"plc:main.counter", "MAIN.COUNTER"},
        {"main.counter", "MAIN.COUNTER"},
        {"plc:", "PLC:"},
        {"a:b:c", "B:C"},
        {"x#y#z", "X#Y"},
        {"plc:v#3", "V"},
        {"", ""},
        {"#", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseBlockAddress(c.address), c.name) << c.address;
    }
}

}  // namespace
