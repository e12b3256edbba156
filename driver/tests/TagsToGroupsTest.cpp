/*
 * Checks how TagsToGroups gathers tags by address: the tags are copied with a group name filled
 * in, and each distinct address gets one group record shaped by its first tag. A helper fills the
 * group array with a marker pattern and puts a spare record behind the room offered, so both
 * clearing and overruns show. The group count goes in as the room and comes back as the number of
 * records used, except with no tags, when it stays as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostdrv/HostRecorder.h"
#include "hostdrv/DriverEntryPoints.h"

namespace {

// The bit offset is fixed at 5, which the expected log line quotes; snprintf cuts a text that is
// longer than its field.
TagRecord Tag(const char* address, std::int32_t group, std::int32_t type = 3, const char* name = "tag") {
    TagRecord tag;
    std::memset(&tag, 0x5A, sizeof tag);  // the fields the plug-in does not own keep their bytes
    std::snprintf(tag.address, sizeof tag.address, "%s", address);
    std::snprintf(tag.tagName, sizeof tag.tagName, "%s", name);
    tag.groupNumber = group;
    tag.typeCode = type;
    tag.bitOffset = 5;
    return tag;
}

struct Grouping {
    std::int32_t result = 0;
    std::vector<TagRecord> tags;
    std::vector<GroupRecord> groups;
    std::uint32_t groupCount = 0;
};

// Groups `tags` into an array of `room` records, with one more record behind it that must stay untouched.
Grouping Group(const std::vector<TagRecord>& tags, std::uint32_t room) {
    Grouping out;
    out.tags.resize(std::max<std::size_t>(tags.size(), 1));  // never a null array
    // The extra record is the sentinel, so `groups` holds one record more than the function is
    // told of.
    out.groups.resize(room + 1);
    std::memset(out.groups.data(), 0x77, sizeof(GroupRecord) * out.groups.size());
    out.groupCount = room;
    std::int32_t outCount = -1;
    out.result = TagsToGroups(tags.data(), static_cast<std::int32_t>(tags.size()), out.tags.data(), &outCount,
                              out.groups.data(), &out.groupCount);
    EXPECT_EQ(outCount, out.result == 0 ? static_cast<std::int32_t>(tags.size()) : outCount);
    const std::vector<std::uint8_t> sentinel(sizeof(GroupRecord), 0x77);
    EXPECT_EQ(std::memcmp(&out.groups[room], sentinel.data(), sizeof(GroupRecord)), 0) << "wrote past the room";
    return out;
}

TEST(TagsToGroupsTest, TagsWithOneAddressShareTheFirstTagsGroup) {
    HostDrv::Reset();
    // The third tag repeats address A, so it takes group_1 instead of its own number 3, and its
    // type 8 does not change the record. Of the room for 3 records, 2 are used.
    const std::vector<TagRecord> tags = {Tag("A", 1, 3, "t1"), Tag("B", 2, 0), Tag("A", 3, 8)};
    const Grouping out = Group(tags, 3);
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.groupCount, 2u);
    EXPECT_STREQ(out.tags[0].groupName, "group_1");
    EXPECT_STREQ(out.tags[1].groupName, "group_2");
    EXPECT_STREQ(out.tags[2].groupName, "group_1");
    // Everything but the group name is copied byte for byte.
    TagRecord expected = tags[2];
    std::memcpy(expected.groupName, out.tags[2].groupName, sizeof expected.groupName);
    EXPECT_EQ(std::memcmp(&expected, &out.tags[2], sizeof expected), 0);

    const GroupRecord& a = out.groups[0];
    EXPECT_STREQ(a.groupName, "group_1");
    EXPECT_STREQ(a.address, "A");
    EXPECT_STREQ(a.typeText, "3");
    EXPECT_EQ(a.elementSize, 4);
    EXPECT_EQ(a.flags, 8);
    EXPECT_EQ(a.reserved, 0);
    EXPECT_EQ(a.options, 0u);
    // The bytes after the one-digit text must all be zero, not just the terminator.
    EXPECT_EQ(std::string(a.typeText, sizeof a.typeText).find_first_not_of('\0', 1), std::string::npos);
    EXPECT_EQ(out.groups[1].elementSize, 256);
    // The helper had filled this record with 0x77, so a zero shows that the function clears unused
    // room.
    EXPECT_EQ(out.groups[2].elementSize, 0) << "a record not written stays cleared";

    bool logged = false;
    for (const auto& line : HostDrv::LogLines()) {
        logged |= line.level == 2 && line.text == "Tag \"t1\" details: address A group group_1 nBitOffset 5";
    }
    EXPECT_TRUE(logged);
}

TEST(TagsToGroupsTest, ElementSizeFollowsTheFirstTagsTypeCode) {
    // Codes with size 0 still give a record, and its type text is the number as written, such as
    // "-1".
    const std::pair<std::int32_t, std::uint16_t> sizes[] = {{0, 256}, {1, 2},  {2, 2},  {3, 4}, {6, 4},  {7, 4},
                                                            {4, 1},   {10, 1}, {11, 1}, {8, 8}, {12, 8}, {13, 8},
                                                            {5, 0},   {9, 0},  {14, 0}, {-1, 0}};
    for (const auto& [type, size] : sizes) {
        const Grouping out = Group({Tag("X", 1, type)}, 1);
        EXPECT_EQ(out.groups[0].elementSize, size) << type;
        EXPECT_EQ(std::string(out.groups[0].typeText), std::to_string(type));
    }
}

TEST(TagsToGroupsTest, AddressesCompareAsWholeTextsWithCase) {
    // All three tags carry number 7, yet each address gets a record of its own: the name follows
    // the number and the grouping follows the address, so records can share a name.
    const Grouping out = Group({Tag("a", 7), Tag("A", 7), Tag("a1", 7)}, 3);
    EXPECT_EQ(out.groupCount, 3u);
    for (const auto& group : out.groups) {
        if (&group != &out.groups.back()) {
            EXPECT_STREQ(group.groupName, "group_7");
        }
    }
}

TEST(TagsToGroupsTest, NoTagsClearsTheGroupsAndKeepsTheCount) {
    const Grouping out = Group({}, 2);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.groupCount, 2u);
    EXPECT_EQ(out.groups[0].groupName[0], 0);
    EXPECT_EQ(out.groups[1].flags, 0);
}

TEST(TagsToGroupsTest, MoreAddressesThanRoomIsRefusedWithoutWritingPastIt) {
    // The second A needs no new record; C is the third address and finds the room of 2 used up.
    // The records made before that stay written.
    const Grouping out = Group({Tag("A", 1), Tag("B", 2), Tag("A", 3), Tag("C", 4)}, 2);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.groupCount, 2u);
    EXPECT_STREQ(out.groups[1].address, "B");
}

TEST(TagsToGroupsTest, NullOrNegativeArgumentsChangeNothing) {
    TagRecord in = Tag("A", 1);
    TagRecord out = Tag("Z", 9);
    GroupRecord group{};
    std::int32_t count = 42;
    std::uint32_t groups = 1;
    // Each call spoils one argument and they share the same outputs, so the checks after them
    // cover all the calls.
    EXPECT_EQ(TagsToGroups(&in, 1, nullptr, &count, &group, &groups), -1);
    EXPECT_EQ(TagsToGroups(&in, 1, &out, nullptr, &group, &groups), -1);
    EXPECT_EQ(TagsToGroups(&in, 1, &out, &count, nullptr, &groups), -1);
    EXPECT_EQ(TagsToGroups(&in, 1, &out, &count, &group, nullptr), -1);
    EXPECT_EQ(TagsToGroups(nullptr, 1, &out, &count, &group, &groups), -1);
    EXPECT_EQ(TagsToGroups(&in, -1, &out, &count, &group, &groups), -1);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(groups, 1u);
    EXPECT_STREQ(out.address, "Z");
}

}  // namespace
