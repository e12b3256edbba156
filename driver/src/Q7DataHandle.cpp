/*
 * Keeps the topics' id index and their held samples in step as subscriptions change. SetTopicId
 * swaps a topic's index entry for the new id, and ForgetTopics drops a device's entries. The index
 * points straight at topics in the maps, so entries must go before their topics do.
 */
#include "Q7DataHandle.h"

#include <algorithm>

#include "MardelLog.h"

DevhandleDevTopic g_DevhandleDevTopic;
std::shared_mutex g_DevTopicMutex;
std::unordered_multimap<std::string, TopicRef> g_TopicIndex;

namespace {

void Unindex(const Q7DataHandle& topic) {
    if (!NamesASubscription(topic.topicId)) {
        return;
    }
    const auto [first, last] = g_TopicIndex.equal_range(topic.topicId);
    for (auto entry = first; entry != last; ++entry) {
        // Topics may share an id, so the topic's address picks the entry.
        if (entry->second.topic == &topic) {
            g_TopicIndex.erase(entry);
            return;
        }
    }
}

}  // namespace

void HeldSample::Keep(const std::string& received, const std::vector<Varnix::PF::External::AttributeInfo>& sample) {
    if (!held || topicId != received) {
        Forget();
        topicId = received;
        held = true;
    }
    // Only grows: after three values, a sample of two replaces the first two and leaves the third.
    if (values.size() < sample.size()) {
        values.resize(sample.size());
    }
    std::copy(sample.begin(), sample.end(), values.begin());
}

std::uint64_t NextSubscriptionSerial() {
    static std::atomic<std::uint64_t> last{0};
    // The first serial is 1, so it differs from a topic's initial 0.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void SetTopicId(const DevTopicMap& map, Q7DataHandle& topic, const std::string& id) {
    // Values held for the topic are of the subscription they came with: of this one only when they came before its id
    // was set.
    if (!NamesASubscription(id) || topic.held.topicId.find(id) == std::string::npos) {
        topic.held.Forget();
    }
    // Must come before the assignment: the old entry is found by the id the topic still has.
    Unindex(topic);
    topic.topicId = id;
    if (NamesASubscription(id)) {
        g_TopicIndex.emplace(id, TopicRef{&map, &topic});
    }
}

void ForgetTopics(const DevTopicMap& map, DrvDeviceHandle device) {
    const auto entry = map.find(device);
    if (entry != map.end()) {
        for (const Q7DataHandle& topic : entry->second) {
            Unindex(topic);
        }
    }
}

bool isExceedSubscribDataSizeLimit(const Q7DataItem& item, Q7DataHandle& topic) {
    const std::uint32_t sum = topic.dataSize + static_cast<std::uint32_t>(item.size);
    // Reaching the limit already counts as exceeding it: at 125990, 10 more bytes are refused and
    // 9 accepted. A refusal leaves dataSize unchanged.
    if (sum >= kSubscribeDataSizeLimit) {
        MARDEL_LOG(Mardel::kLogNormal, "isExceedSubscribDataSizeLimit",
                   "The subscrib datasize will exceed 126000 bytes. dataSize[%d] subScribCount[%d]",
                   static_cast<int>(topic.dataSize), static_cast<int>(topic.items.size()));
        return true;
    }
    topic.dataSize = sum;
    return false;
}
