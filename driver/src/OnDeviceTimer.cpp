// Link supervision on the host's device timer: the first pass connects and subscribes; later passes, at most
// once a second, take the recorded events, reconnect lost links, subscribe again what needs it and follow
// the redundancy roles.
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <set>

#include "CQ7Device.h"
#include "ChangeEvents.h"
#include "HostStatus.h"
#include "MardelLog.h"
#include "SubscibeCallback.h"
#include "hostdrv/DriverEntryPoints.h"

using namespace Mardel;

namespace {

constexpr std::int32_t kResubscribeAfterSeconds = 30;
// How long a pass waits for a reconnect. A controller that takes the connection and then answers nothing holds
// the connect for the library's handshake time-out; the reconnect then goes on beside the timer, and a later
// pass takes its result.
constexpr std::chrono::seconds kReconnectWait{2};
// One pending change event of each kind: execution state, role, changed variables.
constexpr int kEventsPerPass = 3;
// How long a device of a pair may be without a connected link in charge before its links that stand by are connected
// again. The member that takes over tells its sessions over DDS, and the engine can leave a matched reader without
// samples for good; a new session reads the member's present role as it connects.
constexpr std::chrono::seconds kRoleNoticeWait{3};
// How long a subscription of a link may go without its first sample, while its controller's CPU runs, before the link
// is connected again and subscribes anew. The controller sends a subscription's first image as soon as its reader has
// matched, whatever its cycle; the DDS engine can leave a matched reader without samples for the life of its
// participant, and a DDS port that nothing serves fails no call.
constexpr std::chrono::seconds kFirstSampleWait{10};

// Shows the host the device connected when a link took charge since the last time and is connected: after whatever
// the pass reported of the links' losses. A stopped CPU sends no samples, whose delivery would show it otherwise. The
// blocks take the values that the link's subscriptions delivered while it stood by: a controller that sends only what
// changes sends them no more.
void ShowLinkTakingCharge(CQ7Device& device) {
    if (!device.chargeTaken.exchange(false)) {
        return;
    }
    const DeviceLinkInfo* inCharge = device.LinkInCharge();
    if (inCharge != nullptr && inCharge->Connected()) {
        Drv_UpdateDevStatus(device.deviceHandle, kDeviceConnected);
    }
    HandOverHeldSamples(device);
}

void FirstPass(CQ7Device& device, const char* name) {
    std::string version;
    device.GetSdkVersion(device.m_mainDevice, version);
    const std::string runtimeInfo = "version:" + version;
    Drv_SetRuntimeInfo(device.deviceHandle, runtimeInfo.c_str(), static_cast<std::int32_t>(runtimeInfo.size() + 1));
    MARDEL_LOG(kLogNormal, "OnDeviceTimer", "OnDeviceTimer DeviceName[%s] start to connect PLC!!! sdk %s", name,
               version.c_str());
    const std::int32_t active = device.m_bMultiLink ? 1 : Drv_IsActiveHost();
    if (!device.m_bMultiLink && active == 0) {
        MARDEL_LOG(kLogNormal, "OnDeviceTimer", "m_bMultiLink[%d] and INACTIVE", 0);
        device.q7DisConnect(device.m_mainDevice);
        if (device.hasBackup) {
            device.q7DisConnect(device.m_backupDevice);
        }
        Drv_UpdateDevStatus(device.deviceHandle, kDeviceNotConnected);
        return;
    }
    MARDEL_LOG(kLogNormal, "OnDeviceTimer", "m_bMultiLink[%d] and ActiveStatus[%d]", device.m_bMultiLink ? 1 : 0,
               active);
    if (device.q7Connect(device.m_mainDevice) != 0) {
        device.q7DisConnect(device.m_mainDevice);
        Drv_UpdateDevStatus(device.deviceHandle, kDeviceNotConnected);
    } else {
        Drv_UpdateDevStatus(device.deviceHandle, kDeviceConnected);
    }
    if (device.hasBackup && device.q7Connect(device.m_backupDevice) != 0) {
        device.q7DisConnect(device.m_backupDevice);
    }
    ShowLinkTakingCharge(device);
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(device.deviceHandle);
    if (info == nullptr) {
        return;
    }
    for (DeviceLinkInfo* link : {&device.m_mainDevice, &device.m_backupDevice}) {
        if (link == &device.m_backupDevice && !device.hasBackup) {
            break;
        }
        device.ForEachTopic(device.MapOf(*link), [&](Q7DataHandle& topic) {
            if (!link->Connected()) {
                return;
            }
            MARDEL_LOG(kLogNormal, "OnDeviceTimer",
                       "Initialize SubscribDataSize[%d]  SubListSize[%d] DeviceName[%s] IP[%s]",
                       static_cast<int>(topic.dataSize), static_cast<int>(topic.items.size()), name, link->IP.c_str());
            device.q7SubscribeOneTopic(*info, topic, *link);
        });
    }
}

// Drops the pending connect states of sessions that no link holds any more, once there are too many.
void ClearMapConnectCBInvalidKey() {
    std::lock_guard events(g_ConnectCBMutex);
    if (g_ConnectCB.size() <= kConnectEventsKept) {
        return;
    }
    std::set<EventKey> inUse;
    {
        std::shared_lock lock(g_DevTopicMutex);
        for (const auto& [handle, device] : g_Devices) {
            for (const DeviceLinkInfo* link : {&device->m_mainDevice, &device->m_backupDevice}) {
                const bool listed = g_DevhandleDevTopic.main.count(handle) != 0 &&
                                    (link == &device->m_mainDevice || g_DevhandleDevTopic.backup.count(handle) != 0);
                if (listed && !link->m_sessionId.empty()) {
                    MARDEL_LOG(kLogDetail, "ClearMapConnectCBInvalidKey",
                               "ClearMapConnectCBInvalidKey mapActiveSession m_sessionId[%s] IP[%s]",
                               link->m_sessionId.c_str(), link->IP.c_str());
                    inUse.insert({link->eventKey, link->m_sessionId});
                }
            }
        }
    }
    std::vector<EventKey> invalid;
    for (const auto& entry : g_ConnectCB) {
        if (inUse.count(entry.first) == 0) {
            MARDEL_LOG(kLogDetail, "ClearMapConnectCBInvalidKey",
                       "ClearMapConnectCBInvalidKey vecInvalid m_sessionId[%s]", entry.first.sessionId.c_str());
            invalid.push_back(entry.first);
        }
    }
    for (const auto& entry : g_ConnectCB) {
        MARDEL_LOG(kLogDetail, "ClearMapConnectCBInvalidKey", "ClearMapConnectCBInvalidKey g_ConnectCB m_sessionId[%s]",
                   entry.first.sessionId.c_str());
    }
    for (const EventKey& key : invalid) {
        g_ConnectCB.erase(key);
    }
}

// Applies the link's pending change events, one of each kind, in the order they were recorded.
void ApplyChangeEvents(CQ7Device& device, DeviceLinkInfo& link) {
    DevTopicMap& map = device.MapOf(link);
    for (int i = 0; i < kEventsPerPass; ++i) {
        const RecordedEvent<SubChangeEvent> pending = PopMapSubchangeCB(link.eventKey, link.m_sessionId);
        switch (pending.event.state) {
            case eMardelChangeState::Variable: {
                link.variablesChanged = true;
                std::unique_lock lock(g_DevTopicMutex);
                const auto entry = map.find(device.deviceHandle);
                if (entry != map.end()) {
                    for (Q7DataHandle& topic : entry->second) {
                        topic.needReSubscribe = true;
                    }
                }
                break;
            }
            case eMardelChangeState::PlcRun:
                link.plcRunning = true;
                break;
            case eMardelChangeState::PlcStop:
                link.plcRunning = false;
                break;
            case eMardelChangeState::Active:
            case eMardelChangeState::Backup:
                device.TakeRole(link, pending.event.state, pending.ordinal);
                break;
            case eMardelChangeState::Nothing:
                return;
        }
    }
}

// The end of a reconnect: the device status (a link in charge connected again is shown at the pass's end) and, when
// connected, the link's subscriptions.
void EndReconnect(DrvDeviceHandle handle, CQ7Device& device, DeviceLinkInfo& link, const char* name,
                  std::int32_t connected) {
    if (connected == 0) {
        if (link.IsActive()) {
            device.chargeTaken = true;
        }
        device.q7SubscribeThisDevice(device.MapOf(link), link);
        return;
    }
    if (link.IsActive()) {
        Drv_UpdateDevStatus(handle, kDeviceNotConnected);
    }
    MARDEL_LOG(kLogError, "ProcessSubchangeCB", "OnDeviceTimer connect failed! Device name[%s] IP[%s]", name,
               link.IP.c_str());
}

// Ends the link's reconnect when its result is there within `wait`; true when it has ended.
bool TakeReconnect(DrvDeviceHandle handle, CQ7Device& device, DeviceLinkInfo& link, const char* name,
                   std::chrono::seconds wait) {
    if (link.reconnect.wait_for(wait) != std::future_status::ready) {
        return false;
    }
    EndReconnect(handle, device, link, name, link.reconnect.get());
    return true;
}

// Ends the link's session and connects it again, beside the timer when the connect outlasts kReconnectWait.
void Reconnect(DrvDeviceHandle handle, CQ7Device& device, DeviceLinkInfo& link, const char* name) {
    // The host learns of the lost link now, not once the reconnect, which may take long, has ended.
    if (link.ReportsForDevice()) {
        Drv_UpdateDevStatus(handle, kDeviceNotConnected);
    }
    device.q7DisConnect(link);
    device.ClearDeviceTopic(device.MapOf(link), link);
    link.lostInCharge = false;
    // A change of variables the ended session reported: the new one subscribes every topic anew.
    link.variablesChanged = false;
    link.reconnect = std::async(std::launch::async, [&device, &link] { return device.q7Connect(link); });
    TakeReconnect(handle, device, link, name, kReconnectWait);
}

// Whether a subscription of the connected link has had no sample since it was made, for kFirstSampleWait counted
// while its controller's CPU runs: a stopped CPU sends no samples, so its silence marks nothing.
bool SilentSubscription(CQ7Device& device, DeviceLinkInfo& link, SteadyTime now) {
    if (!link.plcRunning.load()) {
        link.silenceCountsFrom = now;
        return false;
    }
    const SteadyTime unmatched{SteadyTime::duration(link.unmatchedSampleAt.load(std::memory_order_relaxed))};
    bool silent = false;
    std::shared_lock lock(g_DevTopicMutex);
    const DevTopicMap& map = device.MapOf(link);
    const auto topics = map.find(device.deviceHandle);
    if (topics == map.end()) {
        return false;
    }
    for (const Q7DataHandle& topic : topics->second) {
        const bool subscribed = !topic.topicId.empty() && topic.topicId != kInvalidTopic;
        const bool sampled = topic.firstSample.come.load(std::memory_order_relaxed) || unmatched >= topic.subscribedAt;
        silent = silent || (subscribed && !sampled &&
                            now - std::max(topic.subscribedAt, link.silenceCountsFrom) >= kFirstSampleWait);
    }
    return silent;
}

void ProcessSubchangeCB(DrvDeviceHandle handle, CQ7Device& device, DeviceLinkInfo& link) {
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(handle);
    const char* name = info == nullptr ? "" : OrEmpty(info->name);
    if (link.reconnect.valid()) {
        // The link's events wait until the reconnect of an earlier pass has ended.
        TakeReconnect(handle, device, link, name, std::chrono::seconds(0));
        return;
    }
    ApplyChangeEvents(device, link);
    DevTopicMap& map = device.MapOf(link);
    if (link.m_nConnStatus.load() == kLinkNotConnected) {
        MARDEL_LOG(kLogNormal, "ProcessSubchangeCB", "OnDeviceTimer try ReConnect plc[%s] m_nConnStatus[%d]", name,
                   link.m_nConnStatus.load());
        Reconnect(handle, device, link, name);
        return;
    }
    if (SilentSubscription(device, link, Now())) {
        MARDEL_LOG(kLogWarning, "ProcessSubchangeCB",
                   "Device[%s] IP[%s]: a subscription has had no sample %d s after it was made: connect again and "
                   "subscribe anew",
                   name, link.IP.c_str(), static_cast<int>(kFirstSampleWait.count()));
        Reconnect(handle, device, link, name);
        return;
    }
    device.ForEachTopic(map, [&](Q7DataHandle& topic) {
        MARDEL_LOG(kLogDetail, "ProcessSubchangeCB",
                   "OnDeviceTimer check subscribe status Device[%s] topicId[%s] IP[%s]", name, topic.topicId.c_str(),
                   link.IP.c_str());
        if (!topic.needReSubscribe || !link.Connected()) {
            return;
        }
        const SteadyTime now = Now();
        const long long age = WholeSecondsSince(topic.time, now);
        if (age < kResubscribeAfterSeconds && age >= 0 && !link.variablesChanged) {
            return;
        }
        {
            std::unique_lock lock(g_DevTopicMutex);
            topic.time = now;
        }
        MARDEL_LOG(kLogNormal, "ProcessSubchangeCB",
                   "OnDeviceTimer ReSubscribe Device[%s] topicId[%s] ReSubMsg[%d] IP[%s]", name, topic.topicId.c_str(),
                   link.variablesChanged ? 1 : 0, link.IP.c_str());
        if (device.ReSubscribeTopic(topic, link) != 0) {
            if (link.IsActive()) {
                Drv_UpdateDevStatus(handle, kDeviceNotConnected);
            }
            MARDEL_LOG(kLogError, "ProcessSubchangeCB", "Device[%s] Topic[%s] ReSubscribe failed  IP[%s]!", name,
                       topic.topicId.c_str(), link.IP.c_str());
        }
    });
    link.variablesChanged = false;
}

// Later passes when this host may not hold connections: drop what is connected.
void DropConnections(CQ7Device& device) {
    for (DeviceLinkInfo* link : {&device.m_mainDevice, &device.m_backupDevice}) {
        if (link == &device.m_backupDevice && !device.hasBackup) {
            continue;
        }
        if (link->reconnect.valid()) {
            if (link->reconnect.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                device.q7DisConnect(*link);  // ends the connect under way
            }
            link->reconnect.get();
        }
        if (!link->Connected()) {
            continue;
        }
        MARDEL_LOG(kLogNormal, "OnDeviceTimer",
                   "OnDeviceTimer MultiLink==0 and device is connected, need Disconnect![IP %s]", link->IP.c_str());
        device.q7DisConnect(*link);
        Drv_UpdateDevStatus(device.deviceHandle, kDeviceNotConnected);
        device.ClearDeviceTopic(device.MapOf(*link), *link);
    }
}

// Once the device of a pair has been without a connected link in charge for kRoleNoticeWait, connects its connected
// links that stand by again at once, in the pass that found so: a role a link's ended session took meanwhile would make
// it the one in charge, and its reconnect a loss shown to the host. Then waits as long again.
void AskStandbyLinksForTheirRoles(CQ7Device& device, const char* name, SteadyTime now) {
    const DeviceLinkInfo* inCharge = device.LinkInCharge();
    if (!device.hasBackup || (inCharge != nullptr && inCharge->Connected())) {
        device.noLinkInChargeSince.reset();
        return;
    }
    if (!device.noLinkInChargeSince) {
        device.noLinkInChargeSince = now;
    }
    if (now - *device.noLinkInChargeSince < kRoleNoticeWait) {
        return;
    }
    device.noLinkInChargeSince = now;
    for (DeviceLinkInfo* link : {&device.m_mainDevice, &device.m_backupDevice}) {
        if (link->Connected() && !link->IsActive() && !link->reconnect.valid()) {
            MARDEL_LOG(kLogWarning, "OnDeviceTimer",
                       "Device[%s] has no link in charge for %d s: connect again IP[%s], which stands by, to read its "
                       "role",
                       name, static_cast<int>(kRoleNoticeWait.count()), link->IP.c_str());
            Reconnect(device.deviceHandle, device, *link, name);
        }
    }
}

// The link's session reported its link lost.
void TakeLostConnection(DeviceLinkInfo& link) {
    if (link.reconnect.valid() || PopMapConnectCB(link.eventKey, link.m_sessionId) != kConnectStateLost) {
        return;
    }
    link.m_nConnStatus = kLinkNotConnected;
    link.lostInCharge = link.IsActive();
}

}  // namespace

std::int32_t OnDeviceTimer(DrvDeviceHandle handle) {
    const DeviceUse device(handle);
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(handle);
    if (!device || info == nullptr) {
        return 0;
    }
    const char* name = OrEmpty(info->name);
    MARDEL_LOG(kLogDetail, "OnDeviceTimer", "OnDeviceTimer everytimes Device name[%s]", name);
    if (device->m_pDevTopicMap.load() == nullptr) {
        device->m_pDevTopicMap = &g_DevhandleDevTopic.main;
    }
    if (!device->started) {
        FirstPass(*device, name);
        device->started = true;
        return 0;
    }
    const SteadyTime now = Now();
    if (WholeSecondsSince(device->lastTimerTime, now) == 0) {
        return 0;
    }
    device->lastTimerTime = now;
    MARDEL_LOG(kLogNormal, "OnDeviceTimer", "OnDeviceTimer start Device name[%s]", name);
    if (!device->m_bMultiLink && Drv_IsActiveHost() == 0) {
        DropConnections(*device);
        return 0;
    }
    TakeLostConnection(device->m_mainDevice);
    if (device->hasBackup) {
        TakeLostConnection(device->m_backupDevice);
    }
    ClearMapConnectCBInvalidKey();
    ProcessSubchangeCB(handle, *device, device->m_mainDevice);
    if (device->hasBackup) {
        ProcessSubchangeCB(handle, *device, device->m_backupDevice);
    }
    AskStandbyLinksForTheirRoles(*device, name, now);
    ShowLinkTakingCharge(*device);
    device->ShowBlocksAsTheCpuIs();
    return 0;
}
