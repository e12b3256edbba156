// Subscriptions of a device's topics over one of its links.
#include <mutex>

#include "CQ7Device.h"
#include "HostStatus.h"
#include "MardelLog.h"
#include "SubscibeCallback.h"

using namespace Varnix::PF::External;
using namespace Mardel;

namespace {

constexpr std::int32_t kDefaultCycleMs = 1000;
constexpr std::int32_t kSubscribeMode = 1;
// With kSubscribeEmpty, one of the answers q7Subscribe gives besides 0 and -1. q7SubscribeOneTopic
// switches on them, so both must stay distinct from those two and from each other.
constexpr std::int32_t kSubscribeTooMany = -99999;
constexpr std::int32_t kSubscribeEmpty = 20001;

// A null name becomes an empty text, so that the result can go straight to a %s of the log.
const char* Name(const DrvDeviceInfo& info) { return info.name == nullptr ? "" : info.name; }

std::string DeviceName(DrvDeviceHandle device) {
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(device);
    return info == nullptr ? std::string() : Name(*info);
}

// A failure the library made itself because the controller never answered: the request could not be made or
// sent, or the link broke, closed or timed out before the reply came. A controller's own refusal carries the error
// it chose instead. Results hold their subsystem in bits 59-52 and its error in bits 51-36; these errors are the
// session subsystem's (1). The library's own decoders are internal: the plug-in sees only the session interface.
bool NeverAnswered(std::int64_t result) {
    constexpr std::uint64_t kSessionSubsystem = 1;
    enum SessionError : std::uint64_t {
        kFalseSend = 3,
        kFalseRecv = 5,
        kRecvTimeout = 6,
        kSocketClosed = 7,
        kNotConnected = 17,
        kTcpConnectError = 21,
        kL4ConnectorError = 22,
        kNullL4Connector = 23,
        kObjectNameEmpty = 40,
    };
    // Unsigned, so that a negative result shifts down without copies of its sign bit. A result
    // with 1 in bits 59-52 and 6 in bits 51-36 is kRecvTimeout and gives true; the same 6 under
    // subsystem 2 gives false, as does a plain 0.
    const auto bits = static_cast<std::uint64_t>(result);
    if ((bits >> 52 & 0xFF) != kSessionSubsystem) {
        return false;
    }
    switch (bits >> 36 & 0xFFFF) {
        case kFalseSend:
        case kFalseRecv:
        case kRecvTimeout:
        case kSocketClosed:
        case kNotConnected:
        case kTcpConnectError:
        case kL4ConnectorError:
        case kNullL4Connector:
        case kObjectNameEmpty:
            return true;
        default:
            return false;
    }
}

}  // namespace

void CQ7Device::ReportTopicStatus(const Q7DataHandle& topic, std::int32_t status) {
    for (const Q7DataItem& item : topic.items) {
        item.shown.ShowStatus(deviceHandle, item.block, status);
    }
}

void CQ7Device::ShowBlocksAsTheCpuIs() {
    const bool stopped = ControllerStopped();
    // The blocks to look for are those that show the opposite of what the CPU does now: good ones
    // when it is stopped, stopped ones when it is not.
    std::atomic<bool>& toShow = stopped ? blocksShownGood : blocksShownStopped;
    // The mark is cleared before the maps are searched. A block shown during the search sets it
    // again and is found by the next call; clearing it afterwards would lose that block.
    if (!toShow.exchange(false)) {
        return;
    }
    const BlockShown::State from = stopped ? BlockShown::kGood : BlockShown::kStopped;
    const BlockShown::State to = stopped ? BlockShown::kStopped : BlockShown::kGood;
    int shown = 0;
    {
        std::shared_lock lock(g_DevTopicMutex);
        // The blocks were shown through the map the device read then, which a failover may have changed since.
        for (const DevTopicMap* map : {&g_DevhandleDevTopic.main, &g_DevhandleDevTopic.backup}) {
            const auto topics = map->find(deviceHandle);
            if (topics == map->end()) {
                continue;
            }
            for (const Q7DataHandle& topic : topics->second) {
                for (const Q7DataItem& item : topic.items) {
                    shown += item.shown.Change(deviceHandle, item.block, from, to) ? 1 : 0;
                }
            }
        }
    }
    // The blocks just changed are the ones the next change of the CPU must find. If three good
    // blocks were turned to stopped, blocksShownStopped is set, and the first call after the CPU
    // runs again turns them back.
    if (shown > 0) {
        (stopped ? blocksShownStopped : blocksShownGood).store(true);
    }
    if (stopped) {
        MARDEL_LOG(kLogNormal, "ShowBlocksAsTheCpuIs",
                   "Device[%s] PLC stopped: %d blocks that hold its values shown stopped, their values kept",
                   DeviceName(deviceHandle).c_str(), shown);
        return;
    }
    MARDEL_LOG(kLogNormal, "ShowBlocksAsTheCpuIs",
               "Device[%s] PLC not stopped any more: %d blocks shown stopped hold their values again",
               DeviceName(deviceHandle).c_str(), shown);
}

// Subscribes the topics marked needReSubscribe. The answer is 0 in every case: a topic that failed
// and is worth another try keeps its mark, and the next call takes it up. `map` has to be the
// link's own map, because q7SubscribeOneTopic enters the new ids in MapOf(link).
std::int32_t CQ7Device::q7SubscribeThisDevice(DevTopicMap& map, DeviceLinkInfo& link) {
    if (!link.Connected()) {
        MARDEL_LOG(kLogNormal, "CQ7Device::q7SubscribeThisDevice", "Active device is not connected IP[%s]",
                   link.IP.c_str());
        return 0;
    }
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(deviceHandle);
    if (info == nullptr) {
        return 0;
    }
    MARDEL_LOG(kLogNormal, "CQ7Device::q7SubscribeThisDevice",
               "q7SubscribeThisDevice start deviceName[%s] active device IP: %s", Name(*info), link.IP.c_str());
    // ForEachTopic calls this without a lock held, which q7SubscribeOneTopic needs, as it locks
    // g_DevTopicMutex itself.
    ForEachTopic(map, [&](Q7DataHandle& topic) {
        if (topic.needReSubscribe) {
            q7SubscribeOneTopic(*info, topic, link);
        }
    });
    return 0;
}

// Works in three steps: it gives the topic a new serial and copies the item names under
// g_DevTopicMutex, makes the library's call without that lock, then takes the lock again to record
// the outcome. The caller must not hold the mutex, and the wait for the controller does not block
// other users of the topics.
std::int32_t CQ7Device::q7SubscribeOneTopic(const DrvDeviceInfo& info, Q7DataHandle& topic, DeviceLinkInfo& link) {
    const std::int32_t cycle = info.cycleMs == 0 ? kDefaultCycleMs : info.cycleMs;
    MARDEL_LOG(kLogDetail, "CQ7Device::q7SubscribeOneTopic", "mardel driver Initialize... CycleValue[%d]", cycle);
    SubscribeInfo subscribe;
    subscribe.IsHMIMode = true;
    subscribe.Mode = kSubscribeMode;
    subscribe.CycleValue = cycle;
    subscribe.IsBigEndian = false;
    std::vector<std::string> names;
    std::uint64_t subscription = 0;
    {
        std::unique_lock lock(g_DevTopicMutex);
        // Samples that come before the call has returned find the topic by this serial.
        subscription = topic.subscription = NextSubscriptionSerial();
        names.reserve(topic.items.size());
        for (const Q7DataItem& item : topic.items) {
            names.push_back(item.name);
        }
    }
    // Counted here because the next line moves the names away.
    const int count = static_cast<int>(names.size());
    subscribe.VariableNames.push_back(std::move(names));
    MARDEL_LOG(kLogNormal, "CQ7Device::q7SubscribeOneTopic", "Begin Subscribe  datasize[%d] devicename[%s] IP[%s]",
               count, Name(info), link.IP.c_str());
    std::string topicId;
    const SampleSource source{&MapOf(link), deviceHandle, link.eventKey, subscription};
    // A sample that comes before the call has returned is the subscription's too.
    const SteadyTime subscribing = Now();
    // The callback holds its own copy of `source`, since it goes on being called after this method
    // has returned and its locals are gone.
    const std::int32_t result = q7Subscribe(
        subscribe,
        [source](const std::string& received, const std::vector<AttributeInfo>& values) {
            SubscibeCallback(received, values, source);
        },
        topicId, link);

    std::unique_lock lock(g_DevTopicMutex);
    switch (result) {
        case 0:
            SetTopicId(MapOf(link), topic, topicId);
            topic.needReSubscribe = false;
            topic.subscribedAt = subscribing;
            topic.firstSample.come = false;
            MARDEL_LOG(kLogNormal, "CQ7Device::q7SubscribeOneTopic", "Subscribe [[[Topic %s   IP %s]]]",
                       topicId.c_str(), link.IP.c_str());
            break;
        // The mark is cleared, so q7SubscribeThisDevice passes over the topic instead of sending
        // the same refused request again. The host sees the refusal only from the active link; the
        // other link's failure must not cover what the active one shows.
        case kSubscribeTooMany:
            SetTopicId(MapOf(link), topic, kInvalidTopic);
            topic.needReSubscribe = false;
            if (link.IsActive()) {
                ReportTopicStatus(topic, kBlockRefused);
            }
            MARDEL_LOG(kLogNormal, "CQ7Device::q7SubscribeOneTopic",
                       "Subscribe blockdata too many.  datasize[%d] devicename[%s]", count, Name(info));
            break;
        // Only the retry mark is set; the topic's id stays as it was.
        case kSubscribeEmpty:
            topic.needReSubscribe = true;
            MARDEL_LOG(kLogNormal, "CQ7Device::q7SubscribeOneTopic",
                       "Device %s subscribe  EMPTY, need resubscribe. bNeedReSub: %d", Name(info), 1);
            break;
        // Also reached when the link was not open for the request, so a topic that met a
        // disconnect is tried again.
        default:
            SetTopicId(MapOf(link), topic, kInvalidTopic);
            topic.needReSubscribe = true;
            break;
    }
    lock.unlock();
    if (result == 0) {
        // Values that came while the subscription was being made, before the topic had its id.
        HandOverHeldSamples(*this, &topic);
    }
    return result;
}

// Makes the subscription and turns the library's result into 0, kSubscribeEmpty, kSubscribeTooMany
// or -1. `topicId` is valid only with 0: it becomes kInvalidTopic when the library fails the call,
// and is left untouched when the link is not open or the list came back empty.
std::int32_t CQ7Device::q7Subscribe(SubscribeInfo& info, DataCallback onData, std::string& topicId,
                                    DeviceLinkInfo& link) {
    const LinkRequest request(link);
    if (!request.Open()) {
        MARDEL_LOG(kLogNormal, "CQ7Device::q7Subscribe", "device[IP %s] is not connected, can not Subscribe",
                   link.IP.c_str());
        return -1;
    }
    const std::int64_t result = link.session->Subscribe(info, std::move(onData));
    // Asked while the request still holds the session, which takes one call at a time. Positive
    // results are asked about too, since one of them can still carry SubReturnListEmpty.
    const std::string text = link.session->GetErrorDesc(result);
    if (result > 0) {
        if (text.find("SubReturnListEmpty") != std::string::npos) {
            MARDEL_LOG(kLogError, "CQ7Device::q7Subscribe", "Subscribe[IP %s] fail DescError: %s", link.IP.c_str(),
                       text.c_str());
            return kSubscribeEmpty;
        }
        topicId = info.TopicId;
        return 0;
    }
    topicId = kInvalidTopic;
    if (text.find("HMISubscribeTooMany") != std::string::npos) {
        MARDEL_LOG(kLogError, "CQ7Device::q7Subscribe", "Subscribe[IP %s] fail, HMISubscribeTooMany | DescError: %s",
                   link.IP.c_str(), text.c_str());
        return kSubscribeTooMany;
    }
    MARDEL_LOG(kLogError, "CQ7Device::q7Subscribe", "Subscribe[IP %s] fail DescError: %s", link.IP.c_str(),
               text.c_str());
    return -1;
}

// Ends the topic's present subscription, if it has an id, and makes a new one. A failed
// unsubscribe does not stop the new attempt. When the link is not connected the answer is -1, by
// which time a topic with an id has been shown pending on the active link.
std::int32_t CQ7Device::ReSubscribeTopic(Q7DataHandle& topic, DeviceLinkInfo& link) {
    const std::string name = DeviceName(deviceHandle);
    MARDEL_LOG(kLogNormal, "CQ7Device::ReSubscribeTopic", "TopicReSubscribe ReSubscribe Device [%s] topic[%s] IP[%s]",
               name.c_str(), topic.topicId.c_str(), link.IP.c_str());
    if (topic.topicId != kInvalidTopic) {
        q7UnSubscribe(topic, link);
        if (link.IsActive()) {
            // Taken only now, for ReportTopicStatus: q7UnSubscribe locks the same mutex
            // exclusively and would block if this were held around it.
            std::shared_lock lock(g_DevTopicMutex);
            ReportTopicStatus(topic, kBlockPending);
        }
    }
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(deviceHandle);
    if (!link.Connected() || info == nullptr) {
        return -1;
    }
    return q7SubscribeOneTopic(*info, topic, link);
}

// The id is given up only once the library confirms with a result of 1 or more; on -1 the topic
// keeps it. A link that is not open answers 0 with the id unchanged.
std::int32_t CQ7Device::q7UnSubscribe(Q7DataHandle& topic, DeviceLinkInfo& link) {
    const LinkRequest request(link);
    if (!request.Open()) {
        MARDEL_LOG(kLogNormal, "CQ7Device::q7UnSubscribe", "Active device is not connected");
        return 0;
    }
    if (link.session->UnSubscribe(topic.topicId) < 1) {
        return -1;
    }
    // Locked after the library's call, so the wait for the controller does not hold up the topics.
    // The order is session lock first, then g_DevTopicMutex.
    std::unique_lock lock(g_DevTopicMutex);
    SetTopicId(MapOf(link), topic, kInvalidTopic);
    return 0;
}

// Forgets the subscriptions of a link without any call to its session, so it also works when the
// link is lost. The ids become invalid and the topics are marked for a new subscription.
void CQ7Device::ClearDeviceTopic(DevTopicMap& map, DeviceLinkInfo& link) {
    const std::string name = DeviceName(deviceHandle);
    MARDEL_LOG(kLogNormal, "CQ7Device::ClearDeviceTopic", "ClearDeviceTopic  Device[%s] ip[%s]", name.c_str(),
               link.IP.c_str());
    std::unique_lock lock(g_DevTopicMutex);
    const auto entry = map.find(deviceHandle);
    if (entry == map.end()) {
        return;
    }
    for (Q7DataHandle& topic : entry->second) {
        // A topic without an id is left alone, so one refused for its size is not put back among
        // the retries here.
        if (topic.topicId != kInvalidTopic) {
            SetTopicId(map, topic, kInvalidTopic);
            topic.needReSubscribe = true;
            // Covers a link found lost while in charge as well: its role may have passed on
            // already, yet its blocks must still be shown pending.
            if (link.ReportsForDevice()) {
                ReportTopicStatus(topic, kBlockPending);
            }
        }
    }
}

std::int32_t CQ7Device::q7SetAttributes(const std::vector<AttributeInfo>& values, DeviceLinkInfo& link) {
    const LinkRequest request(link);
    if (!request.Open()) {
        MARDEL_LOG(kLogNormal, "CQ7Device::q7SetAttributes", "Active device is not connected IP[%s]", link.IP.c_str());
        return kWriteNotSent;
    }
    const std::int64_t result = link.session->SetValues(values);
    if (result < 1) {
        const std::string text = link.session->GetErrorDesc(result);
        MARDEL_LOG(kLogError, "CQ7Device::q7SetAttributes", "SetAttribute fail DescError: %s", text.c_str());
        // Both answers mean failure, but only kWriteRefused says that the controller decided.
        // After a receive time-out, for example, the answer is kWriteUnanswered, and whether the
        // values were written is not known.
        return NeverAnswered(result) ? kWriteUnanswered : kWriteRefused;
    }
    MARDEL_LOG(kLogNormal, "CQ7Device::q7SetAttributes", "SetAttribute Success");
    return kWriteDone;
}
