#include "hostdrv/DriverEntryPoints.h"

#include <mutex>

#include "CQ7Device.h"
#include "HostStatus.h"
#include "MardelLog.h"

using Mardel::kLogNormal;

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
    Mardel::Log().StopLogThread();
    return 0;
}

std::int32_t OnDeviceAdd(DrvDeviceHandle handle) {
    auto* device = new CQ7Device(handle);
    Drv_SetUserDataPtr(handle, 0, device);
    std::unique_lock lock(g_DevTopicMutex);
    g_Devices[handle] = device;
    g_DevhandleDevTopic.main.try_emplace(handle);
    if (device->hasBackup) {
        g_DevhandleDevTopic.backup.try_emplace(handle);
    }
    return 0;
}

std::int32_t OnDeviceDelete(DrvDeviceHandle handle) {
    CQ7Device* device = DeviceOf(handle);
    if (device == nullptr) {
        return 0;
    }
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(handle);
    MARDEL_LOG(Mardel::kLogDetail, "OnDeviceDelete", "OnDeviceDelete device name[%s]",
               Mardel::OrEmpty(info == nullptr ? nullptr : info->name));
    {
        // From here on no callback, timer or block can reach the device.
        std::unique_lock lock(g_DevTopicMutex);
        g_Devices.erase(handle);
        ForgetTopics(g_DevhandleDevTopic.main, handle);
        ForgetTopics(g_DevhandleDevTopic.backup, handle);
        g_DevhandleDevTopic.main.erase(handle);
        g_DevhandleDevTopic.backup.erase(handle);
    }
    Drv_SetUserDataPtr(handle, 0, nullptr);
    device->FinishReconnects();
    device->q7DisConnect(device->m_mainDevice);
    if (device->hasBackup) {
        device->q7DisConnect(device->m_backupDevice);
    }
    Drv_UpdateDevStatus(device->deviceHandle, Mardel::kDeviceNotConnected);
    delete device;
    return 0;
}

std::int32_t OnDataBlockDelete(DrvDeviceHandle device, DrvBlockHandle block) {
    Drv_UpdateBlockStatus(device, block, Mardel::kBlockPending);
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
