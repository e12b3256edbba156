#include "SubscibeCallback.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <chrono>
#include <mutex>

#include "CQ7Device.h"
#include "HostStatus.h"
#include "MardelLog.h"

using Varnix::PF::External::AttributeInfo;
using namespace Mardel;

namespace {

constexpr std::size_t kStringBuffer = 256;
constexpr const char* kNoValueType = "?";
constexpr const char* kStringType = "STRING";

struct Match {
    CQ7Device* device = nullptr;
    const DevTopicMap* map = nullptr;
    const Q7DataHandle* topic = nullptr;
};

// The topic of the received id in the map its device reads: the topic of that id, or else the first topic, in
// device order, whose id lies within the received id. An empty or invalid id never matches. `anyMap` tells
// whether any device has a map in use. Under the shared lock.
Match FindTopic(const std::string& received, bool& anyMap) {
    const auto [first, last] = g_TopicIndex.equal_range(received);
    for (auto entry = first; entry != last; ++entry) {
        const auto device = g_Devices.find(entry->second.topic->device);
        if (device != g_Devices.end() && device->second->m_pDevTopicMap.load() == entry->second.map) {
            anyMap = true;
            return {device->second.get(), entry->second.map, entry->second.topic};
        }
    }
    anyMap = false;
    for (const auto& [handle, device] : g_Devices) {
        const DevTopicMap* map = device->m_pDevTopicMap.load();
        if (map == nullptr) {
            continue;
        }
        anyMap = true;
        const auto entry = map->find(handle);
        if (entry == map->end()) {
            continue;
        }
        for (const Q7DataHandle& topic : entry->second) {
            if (NamesASubscription(topic.topicId) && received.find(topic.topicId) != std::string::npos) {
                return {device.get(), map, &topic};
            }
        }
    }
    return {};
}

// Writes one value into the item's block, bounded by the block and by the value.
void UpdateBlock(DrvDeviceHandle device, const DrvDeviceInfo& deviceInfo, const Q7DataItem& item,
                 const DrvDataBlockInfo& block, const AttributeInfo& value) {
    const std::size_t blockSize = static_cast<std::size_t>(std::max(block.blockSize, 0));
    if (value.DataType == kStringType) {
        std::array<char, kStringBuffer> buffer{};
        const std::size_t stated = value.Value.size() >= 2 ? value.Value[1] : 0;
        const std::size_t length =
            std::min({stated, value.Value.size() >= 2 ? value.Value.size() - 2 : 0, buffer.size()});
        std::memcpy(buffer.data(), value.Value.data() + (length > 0 ? 2 : 0), length);
        Drv_UpdateBlockData(device, item.block, buffer.data(), 0,
                            static_cast<std::int32_t>(std::min(blockSize, buffer.size())), 0, nullptr);
        Drv_UpdateDevStatus(device, kDeviceConnected);
        MARDEL_LOG(kLogTrace, "SubscibeCallback",
                   "Device[%s] BlockAddr[%s] blockSize[%d] string_validSize[%d] updateblockdata success. ",
                   OrEmpty(deviceInfo.name), OrEmpty(block.address), block.blockSize, static_cast<int>(stated));
        return;
    }
    Drv_UpdateBlockData(device, item.block, reinterpret_cast<const char*>(value.Value.data()), 0,
                        static_cast<std::int32_t>(std::min(blockSize, value.Value.size())), 0, nullptr);
    Drv_UpdateDevStatus(device, kDeviceConnected);
    MARDEL_LOG(kLogTrace, "SubscibeCallback", "Device[%s] BlockAddr[%s] size[%d] updateblockdata success. ",
               OrEmpty(deviceInfo.name), OrEmpty(block.address), block.blockSize);
}

// The source's link while its device lives; null once the device is deleted. Under the shared lock.
DeviceLinkInfo* LiveLink(const SampleSource& source) {
    const auto device = g_Devices.find(source.device);
    if (device == g_Devices.end()) {
        return nullptr;
    }
    for (DeviceLinkInfo* link : {&device->second->m_mainDevice, &device->second->m_backupDevice}) {
        if (link->eventKey == source.link) {
            return link;
        }
    }
    return nullptr;
}

// The topic the source's subscription was made for, while it is still the topic's; none once the device is deleted or
// the topic subscribed again. Under the shared lock.
const Q7DataHandle* SubscribedTopic(const SampleSource& source) {
    const auto topics = source.map->find(source.device);
    if (topics == source.map->end()) {
        return nullptr;
    }
    for (const Q7DataHandle& topic : topics->second) {
        if (topic.subscription == source.subscription) {
            return &topic;
        }
    }
    return nullptr;
}

// Marks the link's topic of the received id as one whose samples come: the topic of that id, else those whose ids lie
// within it; none found, the time the sample came, on the link while it lives. Under the shared lock.
void MarkFirstSample(const std::string& received, const SampleSource& source) {
    bool marked = false;
    const auto [first, last] = g_TopicIndex.equal_range(received);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second.map == source.map && entry->second.topic->device == source.device) {
            entry->second.topic->firstSample.come.store(true, std::memory_order_relaxed);
            marked = true;
        }
    }
    const auto topics = source.map->find(source.device);
    if (!marked && topics != source.map->end()) {
        for (const Q7DataHandle& topic : topics->second) {
            if (NamesASubscription(topic.topicId) && received.find(topic.topicId) != std::string::npos) {
                topic.firstSample.come.store(true, std::memory_order_relaxed);
                marked = true;
            }
        }
    }
    if (DeviceLinkInfo* link = marked ? nullptr : LiveLink(source); link != nullptr) {
        link->unmatchedSampleAt.store(Now().time_since_epoch().count(), std::memory_order_relaxed);
    }
}

// Writes the values of a sample of `received` into the blocks of the topic's items and shows their states; `start`
// when the sample's handling began. Under the shared lock and the topic's held mutex.
void Deliver(CQ7Device& device, const Q7DataHandle& topic, const std::string& received,
             const std::vector<AttributeInfo>& values, std::chrono::steady_clock::time_point start) {
    const DrvDeviceHandle handle = device.deviceHandle;
    const DrvDeviceInfo* deviceInfo = Drv_GetDeviceInfo(handle);
    if (deviceInfo == nullptr) {
        return;
    }
    const bool plcStopped = device.ControllerStopped();
    if (plcStopped) {
        MARDEL_LOG(kLogNormal, "SubscibeCallback", "SubscibeCallback PLC status[Stop]. Device[%s] .",
                   OrEmpty(deviceInfo->name));
    } else {
        MARDEL_LOG(kLogNormal, "SubscibeCallback",
                   "SubscibeCallback  UpdateBlock  Device[%s] TopicId:%s   mapSize: %d ", OrEmpty(deviceInfo->name),
                   received.c_str(), static_cast<int>(values.size()));
    }
    bool allGood = true;
    bool shownStopped = false;
    bool shownGood = false;
    const std::vector<Q7DataItem>& items = topic.items;
    for (std::size_t i = 0; i < values.size() && i < items.size(); ++i) {
        const DrvDataBlockInfo* block = Drv_GetDataBlockInfo(items[i].block);
        if (block == nullptr) {
            continue;
        }
        if (values[i].DataType == kNoValueType) {
            items[i].shown.ShowStatus(handle, items[i].block, kBlockUnreadable);
            MARDEL_LOG(kLogDetail, "SubscibeCallback", "Device[%s] Block[%s] .", OrEmpty(deviceInfo->name),
                       OrEmpty(block->name));
            allGood = false;
            continue;
        }
        // The CPU's state is read again as the block is shown: a timer pass may have learnt it meanwhile.
        const BlockShown::State shown = items[i].shown.ShowValue(
            handle, items[i].block, [&device] { return device.ControllerStopped(); },
            [&] { UpdateBlock(handle, *deviceInfo, items[i], *block, values[i]); });
        (shown == BlockShown::kStopped ? shownStopped : shownGood) = true;
    }
    // Marked once the blocks show it, so that the timer, which shows them as the CPU is, finds them.
    if (shownStopped) {
        device.blocksShownStopped.store(true);
    }
    if (shownGood) {
        device.blocksShownGood.store(true);
    }
    Drv_MarkDataUpdateTime(handle);
    if (!allGood) {
        MARDEL_LOG(kLogWarning, "SubscibeCallback",
                   "Some tags can not be read in the batch data. For detailed information, please open TRACE level.");
    }
    MARDEL_LOG(kLogDetail, "SubscibeCallback", "SubscibeCallback use time [%f] second. ",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Whether the device takes the values of a sample of `received` through the topic of `map` now: it reads that map,
// and the topic has the id of the sample's subscription. Under the shared lock.
bool Takes(const CQ7Device& device, const DevTopicMap& map, const Q7DataHandle& topic, const std::string& received) {
    return device.m_pDevTopicMap.load() == &map && NamesASubscription(topic.topicId) &&
           received.find(topic.topicId) != std::string::npos;
}

// Delivers the values through the topic of `map` when the device takes them, else holds them for the topic (its
// link took charge meanwhile, or stands by). Under the shared lock.
void DeliverOrHold(CQ7Device& device, const DevTopicMap& map, const Q7DataHandle& topic, const std::string& received,
                   const std::vector<AttributeInfo>& values, std::chrono::steady_clock::time_point start) {
    std::lock_guard held(topic.held.mutex);
    if (!Takes(device, map, topic, received)) {
        topic.held.Keep(received, values);
        return;
    }
    // Newer than what the topic held.
    topic.held.Forget();
    Deliver(device, topic, received, values, start);
}

}  // namespace

void SubscibeCallback(const std::string& topicId, const std::vector<AttributeInfo>& values,
                      const SampleSource& source) {
    const auto start = std::chrono::steady_clock::now();  // elapsed time, as the host platform's clock() gives it
    std::shared_lock lock(g_DevTopicMutex);
    MarkFirstSample(topicId, source);
    bool anyMap = false;
    const Match match = FindTopic(topicId, anyMap);
    if (!anyMap) {
        MARDEL_LOG(kLogError, "SubscibeCallback", "pg_DevhandleDevTopic is null, not found Active plc");
        return;
    }
    if (match.topic != nullptr) {
        DeliverOrHold(*match.device, *match.map, *match.topic, topicId, values, start);
        return;
    }
    MARDEL_LOG(kLogNormal, "SubscibeCallback", "can not find topicid in m_q7DataHandle. TopicId:%s   mapSize: %d  ",
               topicId.c_str(), static_cast<int>(values.size()));
    // Values of a link that stands by, or of a subscription still being made: its topic holds them.
    const auto device = g_Devices.find(source.device);
    if (const Q7DataHandle* topic = SubscribedTopic(source); device != g_Devices.end() && topic != nullptr) {
        DeliverOrHold(*device->second, *source.map, *topic, topicId, values, start);
    }
}

void HandOverHeldSamples(CQ7Device& device, const Q7DataHandle* only) {
    const auto start = std::chrono::steady_clock::now();
    std::shared_lock lock(g_DevTopicMutex);
    const DevTopicMap* map = device.m_pDevTopicMap.load();
    if (map == nullptr) {
        return;
    }
    const auto topics = map->find(device.deviceHandle);
    if (topics == map->end()) {
        return;
    }
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(device.deviceHandle);
    for (const Q7DataHandle& topic : topics->second) {
        if (only != nullptr && &topic != only) {
            continue;
        }
        std::lock_guard held(topic.held.mutex);
        if (!topic.held.held || !Takes(device, *map, topic, topic.held.topicId)) {
            continue;
        }
        MARDEL_LOG(kLogNormal, "HandOverHeldSamples",
                   "Device[%s] topic[%s]: the values its subscription delivered before go to the blocks",
                   OrEmpty(info == nullptr ? nullptr : info->name), topic.topicId.c_str());
        Deliver(device, topic, topic.held.topicId, topic.held.values, start);
        topic.held.Forget();
    }
}
