#include "hostdrv/DriverEntryPoints.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "CQ7Device.h"
#include "HostStatus.h"
#include "MardelLog.h"

using Mardel::kLogNormal;

namespace {

// The end of a device that no host call or callback finds any more: what is in flight on its links ends and the links
// are disconnected, where that was not done yet, then the calls already inside return and its reconnects end. The
// topics stay until then.
void Retire(CQ7Device& device) {
    device.CloseLinks();
    device.WaitForUses();
    device.FinishReconnects();
}

}  // namespace

std::int32_t Begin() {
    Mardel::Log().SetLogFileNameThread("mardel");
    return 0;
}

std::int32_t Initialize() {
    MARDEL_LOG(kLogNormal, "Initialize", " WYXDRIVER_EXPORTS long 【Initialize】 mardel driver...");
    return 0;
}

std::int32_t UnInitialize() {
    MARDEL_LOG(kLogNormal, "UnInitialize", "mardel driver UnInitialize...");
    // The devices the host left go now, with their sessions and the callbacks those registered in the client library:
    // nothing of the plug-in's code stays reachable from it once the host unloads the plug-in.
    std::vector<DrvDeviceHandle> handles;
    {
        std::shared_lock lock(g_DevTopicMutex);
        for (const auto& [handle, device] : g_Devices) {
            handles.push_back(handle);
        }
    }
    for (const DrvDeviceHandle handle : handles) {
        OnDeviceDelete(handle);
    }
    Mardel::Log().StopLogThread();
    return 0;
}

std::int32_t OnDeviceAdd(DrvDeviceHandle handle) {
    auto device = std::make_unique<CQ7Device>(handle);
    // A device the host adds again without deleting it first takes the place of the one it had, whose links close
    // first, as for a deletion.
    if (const DeviceUse replaced(handle); replaced) {
        replaced->CloseLinks();
    }
    const bool hasBackup = device->hasBackup;
    Drv_SetUserDataPtr(handle, 0, device.get());
    std::unique_ptr<CQ7Device> replaced;
    {
        std::unique_lock lock(g_DevTopicMutex);
        replaced = std::exchange(g_Devices[handle], std::move(device));
        g_DevhandleDevTopic.main.try_emplace(handle);
        if (hasBackup) {
            g_DevhandleDevTopic.backup.try_emplace(handle);
        }
    }
    if (replaced != nullptr) {
        Retire(*replaced);
    }
    return 0;
}

std::int32_t OnDeviceDelete(DrvDeviceHandle handle) {
    {
        const DeviceUse deleted(handle);
        if (!deleted) {
            return 0;
        }
        const DrvDeviceInfo* info = Drv_GetDeviceInfo(handle);
        MARDEL_LOG(Mardel::kLogDetail, "OnDeviceDelete", "OnDeviceDelete device name[%s]",
                   Mardel::OrEmpty(info == nullptr ? nullptr : info->name));
        // Its links close while the data callback still finds the device: the samples their sessions deliver until
        // the disconnects have returned reach its topics, and none comes after. No lock is held meanwhile: the
        // disconnects wait for the callbacks under way, which take g_DevTopicMutex.
        deleted->CloseLinks();
    }
    std::unique_ptr<CQ7Device> device;
    {
        // From here on no callback finds the device either.
        std::unique_lock lock(g_DevTopicMutex);
        const auto entry = g_Devices.find(handle);
        if (entry == g_Devices.end()) {
            return 0;
        }
        device = std::move(entry->second);
        g_Devices.erase(entry);
    }
    Drv_SetUserDataPtr(handle, 0, nullptr);
    Retire(*device);
    Drv_UpdateDevStatus(device->deviceHandle, Mardel::kDeviceNotConnected);
    {
        std::unique_lock lock(g_DevTopicMutex);
        // Unless the host has added the device anew meanwhile, with topics of its own.
        if (g_Devices.count(handle) == 0) {
            ForgetTopics(g_DevhandleDevTopic.main, handle);
            ForgetTopics(g_DevhandleDevTopic.backup, handle);
            g_DevhandleDevTopic.main.erase(handle);
            g_DevhandleDevTopic.backup.erase(handle);
        }
    }
    return 0;
}

std::int32_t OnDataBlockDelete(DrvDeviceHandle device, DrvBlockHandle block) {
    // The block's items stay in their topics. Shown pending, they are no longer shown as the CPU is, until a value of
    // theirs comes.
    std::shared_lock lock(g_DevTopicMutex);
    bool held = false;
    if (const auto topics = g_DevhandleDevTopic.main.find(device); topics != g_DevhandleDevTopic.main.end()) {
        for (const Q7DataHandle& topic : topics->second) {
            for (const Q7DataItem& item : topic.items) {
                if (item.block == block) {
                    item.shown.ShowStatus(device, block, Mardel::kBlockPending);
                    held = true;
                }
            }
        }
    }
    if (!held) {
        BlockShown().ShowStatus(device, block, Mardel::kBlockPending);
    }
    return 0;
}

std::int32_t OnDataBlockTimer(DrvDeviceHandle, DrvBlockHandle) { return 0; }

std::int32_t OnBatchUpdateData(std::int32_t* first, std::int32_t* second) {
    if (first != nullptr) {
        *first = 100;
    }
    if (second != nullptr) {
        *second = 10000;
    }
    return 0;
}
