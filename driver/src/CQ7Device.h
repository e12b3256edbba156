// One controller device of the host: its parameters, and a main link and, for a redundant controller pair, a
// backup link, each with its own session of the client library.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DriverClock.h"
#include "Q7DataHandle.h"
#include "external/ISessionExternal.h"
#include "hostdrv/DriverCommon.h"

enum class DeviceRole : std::int32_t { Active = 0, Backup = 1, None = 2 };

inline constexpr std::int32_t kLinkConnected = 0;
inline constexpr std::int32_t kLinkNotConnected = 3;

struct DeviceLinkInfo {
    std::string name;  // "main" or "back"
    std::string IP;
    std::string m_sessionId;  // of the open session; empty when none
    // Connected once the whole connect sequence has succeeded, and until the link is disconnected or found lost.
    std::atomic<std::int32_t> m_nConnStatus{kLinkNotConnected};
    std::atomic<DeviceRole> deviceRole{DeviceRole::None};
    Varnix::PF::External::ISessionExternal* session = nullptr;
    // Held for every call of the session, which takes one call at a time: the host's writes, the timer's passes
    // and a reconnect run on different threads. A disconnect does not wait behind a request (LinkRequest) but ends
    // it with the session's DisConnect, which the session takes from another thread for that purpose.
    std::mutex sessionMutex;
    // Guards the two fields below; held for short steps only, never across a call that waits for the controller.
    std::mutex requestMutex;
    bool requestInFlight = false;        // a LinkRequest holds sessionMutex for a request of the session
    int disconnects = 0;                 // disconnects under way; no request begins during one
    std::atomic<bool> plcRunning{true};  // the controller reported Run (true) or Stop (false)
    bool variablesChanged = false;       // cleared by each timer pass over the link
    // A reconnect that outlasted the timer pass that began it, with the result of q7Connect to come. While it
    // runs, the timer leaves the link alone.
    std::future<std::int32_t> reconnect;

    bool Connected() const { return m_nConnStatus.load() == kLinkConnected; }
    bool IsActive() const { return deviceRole.load() == DeviceRole::Active; }
};

// A request of a connected link's session (subscribe, unsubscribe, write), which may wait for the controller up
// to the session's request time-out. It holds the link's session lock while it lives; q7DisConnect on another
// thread ends the request instead of waiting for it, and the request returns its failure. A call for a link that is
// not connected does not wait for a connect under way.
class LinkRequest {
public:
    explicit LinkRequest(DeviceLinkInfo& link);
    ~LinkRequest();
    LinkRequest(const LinkRequest&) = delete;
    LinkRequest& operator=(const LinkRequest&) = delete;

    // The link is connected, has a session and no disconnect is under way: the request may be made.
    bool Open() const { return m_open; }

private:
    DeviceLinkInfo& m_link;
    std::unique_lock<std::mutex> m_calls;
    bool m_open = false;
};

class CQ7Device {
public:
    explicit CQ7Device(DrvDeviceHandle device);
    virtual ~CQ7Device();
    CQ7Device(const CQ7Device&) = delete;
    CQ7Device& operator=(const CQ7Device&) = delete;

    std::int32_t SetConnectParam(const std::string& text);
    std::int32_t SetExtendedParam3(const std::string& text);

    std::int32_t q7Connect(DeviceLinkInfo& link);
    std::int32_t q7DisConnect(DeviceLinkInfo& link);
    // Waits for the reconnects still running; their results are dropped.
    void FinishReconnects();
    std::int32_t GetSdkVersion(DeviceLinkInfo& link, std::string& version);

    std::int32_t q7SubscribeThisDevice(DevTopicMap& map, DeviceLinkInfo& link);
    std::int32_t q7SubscribeOneTopic(const DrvDeviceInfo& info, Q7DataHandle& topic, DeviceLinkInfo& link);
    std::int32_t q7Subscribe(Varnix::PF::External::SubscribeInfo& info, Varnix::PF::External::DataCallback onData,
                             std::string& topicId, DeviceLinkInfo& link);
    std::int32_t ReSubscribeTopic(Q7DataHandle& topic, DeviceLinkInfo& link);
    // Ends the topic's subscription; its id becomes invalid.
    std::int32_t q7UnSubscribe(Q7DataHandle& topic, DeviceLinkInfo& link);
    void ClearDeviceTopic(DevTopicMap& map, DeviceLinkInfo& link);
    std::int32_t q7SetAttributes(const std::vector<Varnix::PF::External::AttributeInfo>& values, DeviceLinkInfo& link);

    // The main link when it is Active, else the backup link when it is Active, else none.
    DeviceLinkInfo* LinkInCharge();
    // The map of a link: the backup map for the backup link, else the main map.
    DevTopicMap& MapOf(const DeviceLinkInfo& link);
    // Calls `visit` with each topic of the device in `map`, in order, without a lock held: topics keep their
    // place while others are appended.
    template <typename Visit>
    void ForEachTopic(DevTopicMap& map, Visit&& visit);
    // Reports a status for every item of a topic; the caller holds g_DevTopicMutex.
    void ReportTopicStatus(const Q7DataHandle& topic, std::int32_t status);

    bool started = false;
    bool m_bMultiLink = false;
    std::int32_t itemLimit = 5000;
    Mardel::SteadyTime lastTimerTime;
    DrvDeviceHandle deviceHandle;
    DeviceLinkInfo m_mainDevice;
    DeviceLinkInfo m_backupDevice;
    bool hasBackup = false;
    std::string user;
    std::string password;
    std::string productNumber;
    bool simulator = false;
    std::string ip;
    std::string ip2;
    // The map this device's values are looked up in: none before the first timer pass, then the main map, and
    // the backup map while the backup link is the active one. Kept per device, so that one device's failover
    // leaves the others alone.
    std::atomic<DevTopicMap*> m_pDevTopicMap{nullptr};

private:
    // q7DisConnect for a caller that holds the link's session lock; `closed`: the result of the session's DisConnect
    // when it has already been called to end a request.
    std::int32_t DisConnectLocked(DeviceLinkInfo& link, std::optional<std::int64_t> closed = std::nullopt);
};

template <typename Visit>
void CQ7Device::ForEachTopic(DevTopicMap& map, Visit&& visit) {
    for (std::size_t i = 0;; ++i) {
        Q7DataHandle* topic = nullptr;
        {
            std::shared_lock lock(g_DevTopicMutex);
            const auto entry = map.find(deviceHandle);
            if (entry == map.end() || i >= entry->second.size()) {
                return;
            }
            topic = &entry->second[i];
        }
        visit(*topic);
    }
}

// The device of a host handle: slot 0 of its user data; null when there is none.
CQ7Device* DeviceOf(DrvDeviceHandle device);

// The devices the plug-in holds, by host handle, for the data callback; guarded by g_DevTopicMutex. A deleted
// device leaves it before it is destroyed.
extern std::map<DrvDeviceHandle, CQ7Device*> g_Devices;
