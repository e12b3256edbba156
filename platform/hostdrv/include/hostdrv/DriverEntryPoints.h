// The C entry points that a driver plug-in exports and the host driver framework calls, and the tag and group
// records of the tag-grouping service. Every entry point answers 0 for success. A plug-in built with hidden
// symbols exports these through DRV_EXPORT; a host resolves them by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostdrv/DriverCommon.h"

#define DRV_EXPORT __attribute__((visibility("default")))

extern "C" {

// One tag of the host's tag list; texts are NUL-terminated.
struct TagRecord {
    char address[129];
    char tagName[67];
    std::int32_t groupNumber;
    std::int32_t typeCode;
    std::uint8_t reserved1[8];
    std::int32_t bitOffset;
    std::uint8_t reserved2[1];
    char groupName[65];
    std::uint8_t reserved3[2];
};

// One group of tags that share an address.
struct GroupRecord {
    char groupName[65];
    char address[129];
    char typeText[834];
    std::uint16_t elementSize;
    std::uint8_t flags;
    std::uint8_t reserved;
    std::uint32_t options;
};

DRV_EXPORT std::int32_t Begin();
DRV_EXPORT std::int32_t Initialize();
DRV_EXPORT std::int32_t UnInitialize();
DRV_EXPORT std::int32_t OnDeviceAdd(DrvDeviceHandle device);
DRV_EXPORT std::int32_t OnDeviceDelete(DrvDeviceHandle device);
DRV_EXPORT std::int32_t OnDeviceTimer(DrvDeviceHandle device);
DRV_EXPORT std::int32_t OnDataBlockAdd(DrvDeviceHandle device, DrvBlockHandle block);
DRV_EXPORT std::int32_t OnDataBlockDelete(DrvDeviceHandle device, DrvBlockHandle block);
DRV_EXPORT std::int32_t OnDataBlockTimer(DrvDeviceHandle device, DrvBlockHandle block);
DRV_EXPORT std::int32_t OnBatchUpdateData(std::int32_t* first, std::int32_t* second);
// Results: 0 started (the controller took the write or answered it with a refusal, which is only logged), -1
// controller stopped or the write never answered (it could not go out, or the link broke before the answer), 15043
// no link in charge or the one in charge not connected, 15055 bad length.
DRV_EXPORT std::int32_t OnWriteCmd(DrvDeviceHandle device, DrvBlockHandle block, std::int32_t byteOffset,
                                   std::int32_t bitOffset, const char* data, std::int32_t bitLength);
// Copies the tags to `outTags`, names each tag's group and writes one group per distinct address; on entry
// *groupCount is the room of `groups` in records, on return the number written. -1 for a null argument, a
// negative count, or more distinct addresses than the room given.
DRV_EXPORT std::int32_t TagsToGroups(const TagRecord* tags, std::int32_t tagCount, TagRecord* outTags,
                                     std::int32_t* outCount, GroupRecord* groups, std::uint32_t* groupCount);
}

// Host and plug-in share these layouts byte for byte.
static_assert(sizeof(TagRecord) == 284);
static_assert(offsetof(TagRecord, address) == 0);
static_assert(offsetof(TagRecord, tagName) == 129);
static_assert(offsetof(TagRecord, groupNumber) == 196);
static_assert(offsetof(TagRecord, typeCode) == 200);
static_assert(offsetof(TagRecord, reserved1) == 204);
static_assert(offsetof(TagRecord, bitOffset) == 212);
static_assert(offsetof(TagRecord, reserved2) == 216);
static_assert(offsetof(TagRecord, groupName) == 217);
static_assert(offsetof(TagRecord, reserved3) == 282);
static_assert(sizeof(GroupRecord) == 1036);
static_assert(offsetof(GroupRecord, groupName) == 0);
static_assert(offsetof(GroupRecord, address) == 65);
static_assert(offsetof(GroupRecord, typeText) == 194);
static_assert(offsetof(GroupRecord, elementSize) == 1028);
static_assert(offsetof(GroupRecord, flags) == 1030);
static_assert(offsetof(GroupRecord, reserved) == 1031);
static_assert(offsetof(GroupRecord, options) == 1032);
