// The host driver framework's device, data-block and status functions that a driver plug-in calls.
// Handles are opaque; the records stay valid while their device or block exists.
#pragma once

#include <cstdint>

extern "C" {

struct DrvDevice;
struct DrvDataBlock;
typedef DrvDevice* DrvDeviceHandle;
typedef DrvDataBlock* DrvBlockHandle;

struct DrvDeviceInfo {
    const char* name;
    const char* connParam;  // connection parameter: key=value entries separated by ';'
    const char* userName;
    const char* password;
    const char* extParam;  // extended parameter, same form
    std::int32_t cycleMs;  // subscription cycle in milliseconds
};

struct DrvDataBlockInfo {
    const char* name;
    const char* address;
    const char* type;  // a decimal number; 0 marks a string block
    std::uint16_t itemSize;
    std::int32_t blockSize;  // bytes
};

// Number of user-data slots of a device.
inline constexpr std::int32_t kDrvUserDataSlots = 4;

DrvDeviceInfo* Drv_GetDeviceInfo(DrvDeviceHandle device);
DrvDataBlockInfo* Drv_GetDataBlockInfo(DrvBlockHandle block);
// 0, or -1 for an unknown device or a slot out of range.
std::int32_t Drv_SetUserDataPtr(DrvDeviceHandle device, std::int32_t slot, void* pointer);
void* Drv_GetUserDataPtr(DrvDeviceHandle device, std::int32_t slot);
std::int32_t Drv_UpdateDevStatus(DrvDeviceHandle device, std::int32_t status);
std::int32_t Drv_UpdateBlockStatus(DrvDeviceHandle device, DrvBlockHandle block, std::int32_t status);
// Copies `length` bytes from `data` into the block at `offset`; -1 when they do not fit the block.
std::int32_t Drv_UpdateBlockData(DrvDeviceHandle device, DrvBlockHandle block, const char* data, std::int32_t offset,
                                 std::int32_t length, std::int32_t quality, const void* timeStamp);
std::int32_t Drv_MarkDataUpdateTime(DrvDeviceHandle device);
// `length` counts the terminator.
std::int32_t Drv_SetRuntimeInfo(DrvDeviceHandle device, const char* text, std::int32_t length);
// Nonzero when this host is the active one of a host pair.
std::int32_t Drv_IsActiveHost();
}
