// Topics: the host's data blocks of a device packed into subscriptions of the client library.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "BlockShown.h"
#include "DriverClock.h"
#include "external/ExternalRecords.h"
#include "hostdrv/DriverCommon.h"

inline constexpr const char* kInvalidTopic = "InvalidTopic";

// Whether a topic id names a subscription: it is neither empty nor "InvalidTopic".
inline bool NamesASubscription(const std::string& id) { return !id.empty() && id != kInvalidTopic; }

// One data block: a controller variable with the size the host gave it.
struct Q7DataItem {
    std::string name;
    std::int32_t size = 0;
    char typeCode = 15;
    DrvBlockHandle block = nullptr;
    BlockShown shown;
};

// Whether a sample of a subscription has come since it was made: set by the data callback, which holds
// g_DevTopicMutex shared only. A copy is of another subscription, none of whose samples has come.
struct FirstSample {
    FirstSample() = default;
    FirstSample(const FirstSample&) {}
    FirstSample& operator=(const FirstSample&) {
        come.store(false);
        return *this;
    }
    mutable std::atomic<bool> come{false};
};

// The latest values of a topic's subscription that the device could not take as they came: the subscription's link
// stood by, or the values came before the topic had the subscription's id. They go to the blocks once they can (the
// link takes charge, the topic takes the id), unless values of the subscription have reached the blocks meanwhile.
// Guarded by `mutex`, taken under g_DevTopicMutex held shared, or by g_DevTopicMutex held exclusively. A copy holds
// nothing.
struct HeldSample {
    HeldSample() = default;
    HeldSample(const HeldSample&) {}
    HeldSample& operator=(const HeldSample&) {
        Forget();
        return *this;
    }
    // Keeps the values of a sample of `received`, over those of an earlier one of the same id: value i replaces
    // value i (a sample may carry fewer values than the topic has items).
    void Keep(const std::string& received, const std::vector<Varnix::PF::External::AttributeInfo>& sample);
    void Forget() {
        held = false;
        topicId.clear();
        values.clear();
    }

    std::mutex mutex;
    bool held = false;
    std::string topicId;  // as the sample named its subscription
    std::vector<Varnix::PF::External::AttributeInfo> values;
};

// One topic: the items of one subscription, in the order of its variable names.
struct Q7DataHandle {
    std::string q7Name;  // address of the link the topic belongs to
    std::string topicId = kInvalidTopic;
    DrvDeviceHandle device = nullptr;
    std::uint32_t dataSize = 0;
    bool needReSubscribe = true;
    Mardel::SteadyTime time = Mardel::Now();
    Mardel::SteadyTime subscribedAt = Mardel::Now();  // when its subscription was last made
    // The serial of the subscription last asked for it, unique in the process: samples name the topic by it, since
    // the data callback may outlive the topic.
    std::uint64_t subscription = 0;
    FirstSample firstSample;
    mutable HeldSample held;
    std::vector<Q7DataItem> items;
};

// A deque, so that a topic stays where it is while topics are appended behind it.
using TopicList = std::deque<Q7DataHandle>;
using DevTopicMap = std::map<DrvDeviceHandle, TopicList>;

// The topic lists of every device: the main map for main links, the backup map for backup links.
struct DevhandleDevTopic {
    DevTopicMap main;
    DevTopicMap backup;
};
extern DevhandleDevTopic g_DevhandleDevTopic;

// Guards both maps and the topics in them: the data callback reads under a shared lock; the host's threads
// change topics, and add or erase devices, under an exclusive one. Never held across a call of the library.
extern std::shared_mutex g_DevTopicMutex;

// Where a topic id leads: the map and the topic that hold it.
struct TopicRef {
    const DevTopicMap* map;
    const Q7DataHandle* topic;
};
// The topics of both maps by their ids, so that the data callback finds a topic without walking every device;
// guarded by g_DevTopicMutex. Invalid and empty ids are not held.
extern std::unordered_multimap<std::string, TopicRef> g_TopicIndex;

// Sets a topic's id and keeps the index; the caller holds g_DevTopicMutex exclusively.
void SetTopicId(const DevTopicMap& map, Q7DataHandle& topic, const std::string& id);

// A serial for a new subscription, never given before in the process.
std::uint64_t NextSubscriptionSerial();
// Drops a device's topics in `map` from the index; the caller holds g_DevTopicMutex exclusively.
void ForgetTopics(const DevTopicMap& map, DrvDeviceHandle device);

// Per-topic byte limit of the items' sizes.
inline constexpr std::uint32_t kSubscribeDataSizeLimit = 126000;

// True when the item does not fit the topic; otherwise adds its size to the topic's data size.
bool isExceedSubscribDataSizeLimit(const Q7DataItem& item, Q7DataHandle& topic);
