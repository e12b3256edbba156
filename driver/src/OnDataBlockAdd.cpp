// A data block of the host becomes an item of the device's last topic, or of a new topic when that one is full. A
// block whose address names no variable is refused.
#include <mutex>

#include "BlockAddress.h"
#include "CQ7Device.h"
#include "HostStatus.h"
#include "MardelLog.h"
#include "ParamEntries.h"
#include "hostdrv/DriverEntryPoints.h"

using namespace Mardel;

namespace {

// A new topic of the main link holding the item; the item's size counts towards the topic's data size.
Q7DataHandle NewTopic(const CQ7Device& device, const Q7DataItem& item) {
    Q7DataHandle topic;
    topic.q7Name = device.m_mainDevice.IP;
    topic.device = device.deviceHandle;
    isExceedSubscribDataSizeLimit(item, topic);
    topic.items.push_back(item);
    return topic;
}

// The same topic for the backup link.
Q7DataHandle BackupCopy(const CQ7Device& device, const Q7DataHandle& topic) {
    Q7DataHandle copy = topic;
    copy.q7Name = device.m_backupDevice.IP;
    return copy;
}

}  // namespace

std::int32_t OnDataBlockAdd(DrvDeviceHandle deviceHandle, DrvBlockHandle blockHandle) {
    Q7DataItem item;
    item.block = blockHandle;
    item.shown.ShowStatus(deviceHandle, blockHandle, kBlockPending);
    const DrvDeviceInfo* deviceInfo = Drv_GetDeviceInfo(deviceHandle);
    const DrvDataBlockInfo* block = Drv_GetDataBlockInfo(blockHandle);
    const DeviceUse device(deviceHandle);
    if (deviceInfo == nullptr || block == nullptr) {
        return -1;
    }
    item.name = ParseBlockAddress(OrEmpty(block->address));
    item.typeCode = static_cast<char>(DecimalValue(OrEmpty(block->type)));
    item.size = block->itemSize;

    std::unique_lock lock(g_DevTopicMutex);
    const auto mainEntry = g_DevhandleDevTopic.main.find(deviceHandle);
    if (mainEntry == g_DevhandleDevTopic.main.end() || !device) {
        MARDEL_LOG(kLogError, "OnDataBlockAdd", "Not found device[%s] in g_DevhandleDevTopic",
                   OrEmpty(deviceInfo->name));
        return -1;
    }
    if (item.name.empty()) {
        // The controller would refuse the whole topic that the block joined.
        item.shown.ShowStatus(deviceHandle, blockHandle, kBlockRefused);
        MARDEL_LOG(kLogError, "OnDataBlockAdd", "Block[%s] address[%s] names no variable, refused",
                   OrEmpty(block->name), OrEmpty(block->address));
        return -1;
    }
    TopicList& mainList = mainEntry->second;
    TopicList* backupList = nullptr;
    if (device->hasBackup) {
        backupList = &g_DevhandleDevTopic.backup[deviceHandle];
    }
    if (mainList.empty()) {
        mainList.push_back(NewTopic(*device, item));
        MARDEL_LOG(kLogDetail, "OnDataBlockAdd", "push_back q7Name:%s device:%s into g_q7DataHandle", item.name.c_str(),
                   OrEmpty(deviceInfo->name));
        if (backupList != nullptr) {
            backupList->push_back(BackupCopy(*device, mainList.back()));
        }
        return 0;
    }
    Q7DataHandle& last = mainList.back();
    const bool full =
        static_cast<std::int64_t>(last.items.size()) >= device->itemLimit || isExceedSubscribDataSizeLimit(item, last);
    if (full) {
        MARDEL_LOG(kLogNormal, "OnDataBlockAdd", "ExceedSubscriblimit SubscribDataSize[%d]  SubListSize[%d]",
                   static_cast<int>(last.dataSize), static_cast<int>(last.items.size()));
        mainList.push_back(NewTopic(*device, item));
        MARDEL_LOG(kLogDetail, "OnDataBlockAdd", "push_back q7Name:%s into g_q7DataHandle", item.name.c_str());
        if (backupList != nullptr) {
            backupList->push_back(BackupCopy(*device, mainList.back()));
        }
        return 0;
    }
    last.items.push_back(item);
    MARDEL_LOG(kLogDetail, "OnDataBlockAdd", "push_back q7Name:%s listsize:%d into g_q7DataHandle", item.name.c_str(),
               static_cast<int>(last.items.size()));
    if (backupList != nullptr && !backupList->empty()) {
        backupList->back().items.push_back(item);
    }
    return 0;
}
