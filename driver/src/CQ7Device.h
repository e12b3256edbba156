// One controller device of the host: its parameters, and a main link and, for a redundant controller pair, a
// backup link, each with its own session of the client library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ChangeEvents.h"
#include "DriverClock.h"
#include "Q7DataHandle.h"
#include "external/ISessionExternal.h"
#include "hostdrv/DriverCommon.h"

enum class DeviceRole : std::int32_t { Active = 0, Backup = 1, None = 2 };

inline constexpr std::int32_t kLinkConnected = 0;
inline constexpr std::int32_t kLinkNotConnected = 3;

// Answers of CQ7Device::q7SetAttributes.
inline constexpr std::int32_t kWriteDone = 0;
inline constexpr std::int32_t kWriteRefused = -1;     // the controller answered with a refusal
inline constexpr std::int32_t kWriteNotSent = -2;     // the link is not connected: nothing went out
inline constexpr std::int32_t kWriteUnanswered = -3;  // the library's call failed before the controller answered

struct DeviceLinkInfo {
    const LinkKey eventKey = NewLinkKey();  // names the link's connection and change events
    std::string name;                       // "main" or "back"
    std::string IP;
    std::string m_sessionId;  // of the open session; empty when none
    // Connected once the whole connect sequence has succeeded, and until the link is disconnected or found lost.
    std::atomic<std::int32_t> m_nConnStatus{kLinkNotConnected};
    std::atomic<DeviceRole> deviceRole{DeviceRole::None};
    Varnix::PF::External::ISessionExternal* session = nullptr;
    // Held for every call of the session, which takes one call at a time: the host's writes, the timer's passes
    // and a reconnect run on different threads. A disconnect does not wait behind a call that waits for the
    // controller (LinkRequest: a connect or a request) but ends it with the session's DisConnect, which the session
    // takes from another thread for that purpose.
    std::mutex sessionMutex;
    // Guards the three fields below; held for short steps only, never across a call that waits for the controller.
    std::mutex requestMutex;
    std::condition_variable requestEnded;  // told when requestInFlight clears
    bool requestInFlight = false;          // a LinkRequest holds sessionMutex for a call of the session
    int disconnects = 0;                   // disconnects under way; no call begins during one
    bool closed = false;                   // the device is being deleted: no call begins any more
    // The link's session reported Run (true) or Stop (false), as it connected or since; running when it told neither.
    std::atomic<bool> plcRunning{true};
    bool variablesChanged = false;  // cleared by each timer pass over the link
    // The timer found the link lost while it was in charge, and has not yet told the host: the other link may take
    // charge in the same pass, before the loss is handled. Timer thread only.
    bool lostInCharge = false;
    // When a sample of the link's session last came that matched none of its topics (SampleSource).
    std::atomic<Mardel::SteadyTime::rep> unmatchedSampleAt{Mardel::SteadyTime::min().time_since_epoch().count()};
    // The silence of the link's subscriptions counts from here at the earliest: the last timer pass that found its
    // controller's CPU stopped, which sends no samples. Timer thread only.
    Mardel::SteadyTime silenceCountsFrom = Mardel::SteadyTime::min();
    // A reconnect that outlasted the timer pass that began it, with the result of q7Connect to come. While it
    // runs, the timer leaves the link alone.
    std::future<std::int32_t> reconnect;

    bool Connected() const { return m_nConnStatus.load() == kLinkConnected; }
    bool IsActive() const { return deviceRole.load() == DeviceRole::Active; }
    // The link's losses are the device's: it is in charge, or was when it was found lost.
    bool ReportsForDevice() const { return IsActive() || lostInCharge; }
};

// A call of a link's session that may wait for the controller up to the session's request time-outs: a request of
// a connected link (subscribe, unsubscribe, write) or the connect sequence. It holds the link's session lock while
// it lives; q7DisConnect on another thread ends the call instead of waiting for it, and the call returns its
// failure. A request for a link that is not connected does not wait for a connect under way.
class LinkRequest {
public:
    enum class Kind { Request, Connect };

    explicit LinkRequest(DeviceLinkInfo& link, Kind kind = Kind::Request);
    ~LinkRequest();
    LinkRequest(const LinkRequest&) = delete;
    LinkRequest& operator=(const LinkRequest&) = delete;

    // The link has a session, is connected (for a request), and no disconnect is under way: the call may be made.
    bool Open() const { return m_open; }
    // No disconnect has come since the call began: what the call got from the session still holds.
    bool Undisturbed() const;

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
    // Disconnects both links for good, for the device's deletion: calls in flight on them end, and none begins; no host
    // call finds the device from then on. Once it has returned, the links' sessions deliver no more samples.
    void CloseLinks();
    // Waits for the reconnects still running; their results are dropped.
    void FinishReconnects();

    // Host calls holding the device (DeviceUse): the device is freed only once none is left.
    void Enter();
    void Leave();
    void WaitForUses();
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
    // There is a link in charge and its controller's CPU is stopped: the values of the device's blocks are not taken.
    bool ControllerStopped();
    // Shows the blocks as the controller's CPU is, whatever made its state known (its notice, the state a link's new
    // session read, a link that took charge): once it is not stopped, the blocks shown "PLC stopped" are shown good
    // again, and once it is stopped, the blocks that hold its values are shown "PLC stopped"; their values stay as
    // they are until new ones come. Blocks shown otherwise (pending, unreadable, refused) keep their status. Timer
    // thread.
    void ShowBlocksAsTheCpuIs();
    // The link's session reported its role in the pair (Active or Backup), recorded at `recorded`. An Active recorded
    // before the last one taken for either link is stale and changes nothing: the other member took charge after it.
    void TakeRole(DeviceLinkInfo& link, eMardelChangeState role, EventOrdinal recorded);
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
    // Since when a timer pass has found the device of a pair without a connected link in charge; timer thread only.
    std::optional<Mardel::SteadyTime> noLinkInChargeSince;
    // A link took charge (its session reported Active, or the link in charge connected again) since the timer last
    // showed the host the link in charge: the timer pass shows it connected once the pass is over, also when the pass
    // reported the loss of the link it took over from, and whatever its controller's CPU state.
    std::atomic<bool> chargeTaken{false};
    // A block was shown "PLC stopped", or one of the controller's values, since the timer last looked for such blocks
    // to show as the CPU is. Set once the block shows it, so that the timer, which looks for the blocks after it has
    // cleared the mark, finds the block.
    std::atomic<bool> blocksShownStopped{false};
    std::atomic<bool> blocksShownGood{false};
    // The device is being deleted (CloseLinks): host calls do not find it, the data callback still does.
    std::atomic<bool> linksClosed{false};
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
    // What the link's new session reported as it connected becomes the link's state, before the link is used.
    void TakeConnectReports(DeviceLinkInfo& link);

    std::mutex m_rolesMutex;             // held while a role is taken
    EventOrdinal m_lastActiveTaken = 0;  // when the Active taken last was recorded
    std::mutex m_usesMutex;
    std::condition_variable m_usesEnded;
    int m_uses = 0;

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

// The devices the plug-in holds, by host handle; guarded by g_DevTopicMutex. Host calls and the data callback find
// their device here; a device being deleted leaves first, and is destroyed once no call holds it any more.
extern std::map<DrvDeviceHandle, std::unique_ptr<CQ7Device>>& g_Devices;

// A host call's hold on the device of a handle, found in g_Devices; empty when the handle has no device (never
// added, or deleted) or its deletion has begun.
class DeviceUse {
public:
    explicit DeviceUse(DrvDeviceHandle handle);
    ~DeviceUse();
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

    explicit operator bool() const { return m_device != nullptr; }
    CQ7Device& operator*() const { return *m_device; }
    CQ7Device* operator->() const { return m_device; }

private:
    CQ7Device* m_device = nullptr;
};
