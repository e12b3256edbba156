/*
 * Copies the host's tags to the output array and gives each distinct address one group, made from
 * the first tag that has it. Later tags with that address take the name of its group and add no
 * record. The map from address to group name lives for one call, so nothing carries over to the
 * next. The result is 0, or -1 for unusable arguments or when a new address finds the group array
 * full.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "MardelLog.h"
#include "hostdrv/WyxCommon.h"
#include "hostdrv/DriverEntryPoints.h"

namespace {

// Element size of a group by the type code of its first tag; 0 for the codes without one.
std::uint16_t ElementSize(std::int32_t typeCode) {
    switch (typeCode) {
        case 0:
            return 256;
        case 1:
        case 2:
            return 2;
        case 3:
        case 6:
        case 7:
            return 4;
        case 4:
        case 10:
        case 11:
            return 1;
        case 8:
        case 12:
        case 13:
            return 8;
        default:
            return 0;
    }
}

// A text field of a record, read up to its terminator or its end.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    // A field filled to its last byte has no terminator, so the length is bounded by N; reading it
    // as a plain C string would run on into the next member.
    return std::string(field, ::strnlen(field, N));
}

constexpr std::uint8_t kGroupFlags = 8;

}  // namespace

std::int32_t TagsToGroups(const TagRecord* tags, std::int32_t tagCount, TagRecord* outTags, std::int32_t* outCount,
                          GroupRecord* groups, std::uint32_t* groupCount) {
    if (outTags == nullptr || outCount == nullptr || groups == nullptr || groupCount == nullptr || tagCount < 0 ||
        (tags == nullptr && tagCount > 0)) {
        return -1;
    }
    // The caller passes the room of the array in groupCount, and the loop overwrites it with the
    // number written, so it is read first.
    const std::uint32_t capacity = *groupCount;
    // With no tags the source may be null, which memcpy does not allow even for zero bytes.
    if (tagCount > 0) {
        std::memcpy(outTags, tags, sizeof(TagRecord) * static_cast<std::size_t>(tagCount));
    }
    *outCount = tagCount;
    std::memset(groups, 0, sizeof(GroupRecord) * capacity);

    std::map<std::string, std::string> groupOfAddress;
    std::uint32_t written = 0;
    for (std::int32_t i = 0; i < tagCount; ++i) {
        TagRecord& tag = outTags[i];
        const std::string address = FieldText(tag.address);
        const auto known = groupOfAddress.find(address);
        // For addresses A, B, A with group numbers 1, 2, 3 the third tag gets "group_1"; its own
        // number 3 is not used.
        if (known != groupOfAddress.end()) {
            wyxcommon::Safe_StrNCopy(tag.groupName, known->second.c_str(), sizeof tag.groupName);
            continue;
        }
        // Checked after the lookup, so a full array still serves tags of known addresses. On
        // failure the groups and tag names written so far stay in the output.
        if (written == capacity) {
            MARDEL_LOG(Mardel::kLogError, "TagsToGroups", "Group array full at %u groups, tag \"%s\" address %s",
                       written, FieldText(tag.tagName).c_str(), address.c_str());
            return -1;
        }
        const std::string name = "group_" + std::to_string(tag.groupNumber);
        wyxcommon::Safe_StrNCopy(tag.groupName, name.c_str(), sizeof tag.groupName);
        groupOfAddress.emplace(address, name);
        GroupRecord& group = groups[written];
        wyxcommon::Safe_StrNCopy(group.groupName, name.c_str(), sizeof group.groupName);
        wyxcommon::Safe_StrNCopy(group.address, address.c_str(), sizeof group.address);
        // Size and type text come from the first tag of the address; a later tag with another type
        // code does not change them.
        group.elementSize = ElementSize(tag.typeCode);
        group.flags = kGroupFlags;
        group.options = 0;
        std::snprintf(group.typeText, sizeof group.typeText, "%d", tag.typeCode);
        *groupCount = ++written;
        MARDEL_LOG(Mardel::kLogDetail, "TagsToGroups", "Tag \"%s\" details: address %s group %s nBitOffset %d",
                   FieldText(tag.tagName).c_str(), address.c_str(), name.c_str(), tag.bitOffset);
    }
    return 0;
}
