/*
 * Implements the host functions a plug-in calls, on top of the shared HostState. Each one goes
 * through Serve, which takes the host's lock, records the call and then runs a small lambda that
 * looks up the handle and reads or changes the device or block. A call with an unknown handle is
 * therefore recorded too, although it changes no device or block and answers null or -1.
 */
#include "hostdrv/DriverCommon.h"

#include <cstring>

#include "HostState.h"

using HostDrv::Call;
using HostDrv::HostCall;
using HostDrv::HostState;

namespace {

bool SlotInRange(std::int32_t slot) { return slot >= 0 && slot < kDrvUserDataSlots; }

// Records the call and runs `act` on the host state, both under the host's lock.
template <typename Act>
auto Serve(HostCall call, Act&& act) {
    // The lock is held until `act` has returned. RecordLocked wakes waiting threads before `act`
    // runs, but they need this lock to go on, so they find the change already made. `act` works on
    // `host` directly, because the public host functions would take the lock again.
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    host.RecordLocked(std::move(call));
    return act(host);
}

}  // namespace

extern "C" {

DrvDeviceInfo* Drv_GetDeviceInfo(DrvDeviceHandle handle) {
    return Serve(Call("Drv_GetDeviceInfo", handle), [&](HostState& host) -> DrvDeviceInfo* {
        DrvDevice* device = host.FindDevice(handle);
        return device == nullptr ? nullptr : &device->info;
    });
}

DrvDataBlockInfo* Drv_GetDataBlockInfo(DrvBlockHandle handle) {
    return Serve(Call("Drv_GetDataBlockInfo", nullptr, handle), [&](HostState& host) -> DrvDataBlockInfo* {
        DrvDataBlock* block = host.FindBlock(handle);
        return block == nullptr ? nullptr : &block->info;
    });
}

std::int32_t Drv_SetUserDataPtr(DrvDeviceHandle handle, std::int32_t slot, void* pointer) {
    // The recorded text tells only whether a pointer was set or cleared, the value tells the slot.
    // The host stores the pointer as it is and never frees it, so its target stays with the
    // caller.
    return Serve(Call("Drv_SetUserDataPtr", handle, nullptr, slot, pointer == nullptr ? "null" : "set"),
                 [&](HostState& host) {
                     DrvDevice* device = host.FindDevice(handle);
                     if (device == nullptr || !SlotInRange(slot)) {
                         return -1;
                     }
                     device->userData[slot] = pointer;
                     return 0;
                 });
}

void* Drv_GetUserDataPtr(DrvDeviceHandle handle, std::int32_t slot) {
    return Serve(Call("Drv_GetUserDataPtr", handle, nullptr, slot), [&](HostState& host) -> void* {
        DrvDevice* device = host.FindDevice(handle);
        return device == nullptr || !SlotInRange(slot) ? nullptr : device->userData[slot];
    });
}

std::int32_t Drv_UpdateDevStatus(DrvDeviceHandle handle, std::int32_t status) {
    return Serve(Call("Drv_UpdateDevStatus", handle, nullptr, status), [&](HostState& host) {
        DrvDevice* device = host.FindDevice(handle);
        if (device == nullptr) {
            return -1;
        }
        device->state.status = status;
        ++device->state.statusReports;
        return 0;
    });
}

std::int32_t Drv_UpdateBlockStatus(DrvDeviceHandle handle, DrvBlockHandle blockHandle, std::int32_t status) {
    return Serve(Call("Drv_UpdateBlockStatus", handle, blockHandle, status), [&](HostState& host) {
        DrvDataBlock* block = host.FindBlock(blockHandle);
        // A block is accepted only together with the device it was added to; a valid block under
        // another device's handle is refused.
        if (block == nullptr || block->device != handle) {
            return -1;
        }
        block->state.status = status;
        ++block->state.statusReports;
        return 0;
    });
}

std::int32_t Drv_UpdateBlockData(DrvDeviceHandle handle, DrvBlockHandle blockHandle, const char* data,
                                 std::int32_t offset, std::int32_t length, std::int32_t quality,
                                 const void* timeStamp) {
    return Serve(Call("Drv_UpdateBlockData", handle, blockHandle, length), [&](HostState& host) {
        DrvDataBlock* block = host.FindBlock(blockHandle);
        if (block == nullptr || block->device != handle || data == nullptr || offset < 0 || length < 0) {
            return -1;
        }
        std::vector<std::uint8_t>& bytes = block->state.data;
        // Both values are known to be non-negative here, and adding them as size_t keeps a large
        // offset plus length from overflowing 32 bits. In a block of 16 bytes, offset 12 with
        // length 4 ends at 16 and fits; length 5 ends at 17 and is refused with nothing copied.
        if (static_cast<std::size_t>(offset) + static_cast<std::size_t>(length) > bytes.size()) {
            return -1;
        }
        if (length > 0) {
            std::memcpy(bytes.data() + offset, data, static_cast<std::size_t>(length));
        }
        // An update of length 0 copies nothing but still counts.
        ++block->state.dataUpdates;
        return 0;
    });
}

std::int32_t Drv_MarkDataUpdateTime(DrvDeviceHandle handle) {
    return Serve(Call("Drv_MarkDataUpdateTime", handle), [&](HostState& host) {
        DrvDevice* device = host.FindDevice(handle);
        if (device == nullptr) {
            return -1;
        }
        ++device->state.updateMarks;
        return 0;
    });
}

std::int32_t Drv_SetRuntimeInfo(DrvDeviceHandle handle, const char* text, std::int32_t length) {
    // Stops at the first terminator or after `length` bytes, whichever comes first: "ready" passed
    // with length 6 gives 5 characters, while the recorded value stays 6. A null text or a length
    // of 0 or less gives an empty text.
    std::string info = text == nullptr || length <= 0 ? std::string() : std::string(text, ::strnlen(text, length));
    // The recorded call gets its own copy of `info`, so the lambda can move the original into the
    // device.
    return Serve(Call("Drv_SetRuntimeInfo", handle, nullptr, length, info), [&](HostState& host) {
        DrvDevice* device = host.FindDevice(handle);
        if (device == nullptr) {
            return -1;
        }
        device->state.runtimeInfo = std::move(info);
        return 0;
    });
}

std::int32_t Drv_IsActiveHost() {
    return Serve(Call("Drv_IsActiveHost"), [](HostState& host) { return host.activeHost ? 1 : 0; });
}
}
