// Type-name lookup, IEC type sizes and the class version check.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "objectmodel/ClassVersion.h"
#include "objectmodel/IecTypeSizes.h"
#include "objectmodel/MemberTypeTable.h"

namespace {

using namespace Varnix::PF::Serializer;

// Checks the read-only lookups: type name to member type id, IEC type name to byte size, and class
// id with project version to a verdict. The tests combine tables of chosen cases with walks over
// whole maps, so that a changed entry and a lost one both show. Nothing is set up or modified, so
// the order of the tests does not matter.
TEST(MemberTypeLookup, NamesAndAliases) {
    struct Case {
        const char* name;
        std::uint32_t id;
    };
    // Several names may share an id, as uint32_t and seven aliases do with 37, but names differing
    // only in case need not: BOOL is 21, a uint8_t, while bool is 26, a ByteBool.
    const Case cases[] = {
        {"uint32_t", 37},
        {"DWORD", 37},
        {"UDINT", 37},
        {"DATE", 37},
        {"TOD", 37},
        {"TIME_OF_DAY", 37},
        {"DT", 37},
        {"DATE_AND_TIME", 37},
        {"BOOL", 21},
        {"bool", 26},
        {"INT", 31},
        {"SINT", 63},
        {"TIME", 8},
        {"LTIME", 23},
        {"?", 25},
        {"string", 25},
        {"STRING", 25},
        {"WSTRING", 80},
        {"WCHAR", 18},
        {"SDTIME", 5},
        {"C_ADDR", 0},
        {"LTOD", 0},
        {"LDT", 0},
        {"LREAL", 65},
        {"CHAR", 64},
        {"BIT", 21},
        {"RTObjectData", 53},
        {"vector<RTObjectData>", 54},
        {"ReturnInfo", 9},
        {"RTScanReply", 2000},
        {"AttributeData", 52},
        {"eTriggerEventType", 2018},
        {"map<eUMACRole,int32_t>", 2034},
        {"array<uint16_t,8>", 80},
        // Misses: case, blanks and the pointer spelling of the member rows all count.
        {"Bool", kUnknownMemberTypeId},
        {"int", kUnknownMemberTypeId},
        {"LTIME_OF_DAY", kUnknownMemberTypeId},
        {"LDATE_AND_TIME", kUnknownMemberTypeId},
        {"RTObjectData*", kUnknownMemberTypeId},
        {"vector<RTObjectData*>", kUnknownMemberTypeId},
        {"", kUnknownMemberTypeId},
        {"string ", kUnknownMemberTypeId},
        {"map<eUMACRole, int32_t>", kUnknownMemberTypeId},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetMemberTypeId(c.name), c.id) << '"' << c.name << '"';
    }
    EXPECT_EQ(GetMemberTypeId("DWORD"), 37u);
    EXPECT_EQ(MemberTypeIdMap().count("DWORD"), 1u);
}

TEST(MemberTypeLookup, TableSizesAndNames) {
    EXPECT_EQ(MemberTypeNameMap().size(), 128u);      // 124 carried by members, plus 52, 63, 64 and 2018
    // The sum holds only if no alias repeats a canonical name, since a repeated key would be
    // stored once and the size would fall below 161.
    EXPECT_EQ(MemberTypeIdMap().size(), 128u + 33u);  // and the 33 aliases
    EXPECT_EQ(MemberTypeNameMap().at(2000), "RTScanReply");
    EXPECT_EQ(MemberTypeNameMap().at(53), "RTObjectData");
    EXPECT_EQ(MemberTypeNameMap().at(54), "vector<RTObjectData>");
    EXPECT_EQ(MemberTypeNameMap().count(13), 0u);
    // Going from id to name and back also proves the canonical names distinct: two ids with the
    // same name could not both come back.
    for (const auto& [id, name] : MemberTypeNameMap()) {
        EXPECT_EQ(GetMemberTypeId(name), id) << name;
    }
}

TEST(IecTypeSizes, SizesByLowerCaseName) {
    EXPECT_EQ(IecTypeSizeMap().size(), 31u);
    const std::pair<const char*, int> sizes[] = {
        {"bool", 1},           {"lreal", 8},  {"wchar", 2},         {"time_of_day", 4}, {"ltime_of_day", 8},
        {"time", 4},           {"dt", 4},     {"date_and_time", 4}, {"ldt", 8},         {"ltime", 8},
        {"ldate_and_time", 8}, {"sdtime", 4}, {"c_addr", 8},        {"sint", 1},        {"lword", 8}};
    for (const auto& [name, size] : sizes) {
        // Fatal, because at() on the next line throws for a name that is absent.
        ASSERT_EQ(IecTypeSizeMap().count(name), 1u) << name;
        EXPECT_EQ(IecTypeSizeMap().at(name), size) << name;
    }
    // Keys are lower case only, so BOOL misses although bool is present.
    for (const char* absent : {"BOOL", "string", "wstring"}) {
        EXPECT_EQ(IecTypeSizeMap().count(absent), 0u) << absent;
    }
}

TEST(ClassVersionCheck, VerdictsAndCodes) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::uint32_t classId, version;
        std::int64_t verdict;
    };
    // -2 means the class id is not known, -1 that the version is too low, and 0 that it is
    // accepted. Class 628 turns from -1 at version 1 to 0 at 2, and class 929 from -1 at 10 to 0
    // at 11; kMax shows there is no upper limit.
    const Case cases[] = {
        {0, 11, -2},  {4, 11, -2},    {309, 11, -2}, {1000, 11, -2},  {2000, 0, -1}, {100000, 0, -1},
        {628, 1, -1}, {2000, 1, 0},   {628, 2, 0},   {628, 10, 0},    {929, 2, -1},  {929, 10, -1},
        {929, 11, 0}, {929, kMax, 0}, {5, 1, 0},     {1201, kMax, 0}, {330, 1, -1},  {3006, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckClassVersion(c.classId, c.version), c.verdict) << c.classId << " at " << c.version;
    }
    for (const auto& [classId, since] : ClassVersionMap()) {
        // Version 0 is too low for every listed class, and 11 is high enough for all of them.
        EXPECT_EQ(CheckClassVersion(classId, 0), -1) << classId;
        EXPECT_EQ(CheckClassVersion(classId, 11), 0) << classId;
    }
    // The three codes, whole.
    EXPECT_EQ(static_cast<std::uint64_t>(CheckClassVersionCode(628, 1)), 0x8080012800420020u);
    EXPECT_EQ(static_cast<std::uint64_t>(CheckClassVersionCode(4, 1)), 0x8080001800420024u);
    // The accepted code has its top bit clear but is not zero, unlike the verdict of
    // CheckClassVersion, so comparing it with 0 would misread success.
    EXPECT_EQ(static_cast<std::uint64_t>(CheckClassVersionCode(628, 2)), 0x0080000800420026u);
}

}  // namespace
