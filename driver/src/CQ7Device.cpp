#include "CQ7Device.h"

#include <chrono>

#include "ChangeEvents.h"
#include "HostStatus.h"
#include "LinkSessions.h"
#include "MardelLog.h"
#include "ParamEntries.h"
#include "external/SessionExternalService.h"

using namespace Varnix::PF::External;
using namespace Mardel;

namespace {

// Destroyed with the plug-in when empty, as after UnInitialize, so that a host that unloads the plug-in and loads it
// again keeps nothing of the earlier load. A host may also end its process with devices still added: those are never
// destroyed, as destroying them then would reach into the client library's statics, which may be gone by that time.
struct DeviceTable {
    DeviceTable() = default;
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;
    ~DeviceTable() {
        if (devices->empty()) {
            delete devices;
        }
    }

    std::map<DrvDeviceHandle, std::unique_ptr<CQ7Device>>* devices =
        new std::map<DrvDeviceHandle, std::unique_ptr<CQ7Device>>;
};

DeviceTable gDeviceTable;

}  // namespace

std::map<DrvDeviceHandle, std::unique_ptr<CQ7Device>>& g_Devices = *gDeviceTable.devices;

namespace {

constexpr const char* kSimulatorSku = "PLCSIM";
constexpr std::int16_t kConnectTimeoutSeconds = 2;
// How long a disconnect waits for the call it ended before it ends it once more: a DisConnect that came before the
// call had reached the session found nothing to end.
constexpr std::chrono::milliseconds kEndAgainAfter{20};

std::int32_t ItemLimitOf(const std::string& productNumber) {
    if (EqualsNoCase(productNumber, "Q9")) {
        return 100000;
    }
    return EqualsNoCase(productNumber, "Q8") ? 50000 : 5000;
}

// Sets a link's session id where the timer of another device may read it.
void SetSessionId(DeviceLinkInfo& link, std::string id) {
    std::unique_lock lock(g_DevTopicMutex);
    link.m_sessionId = std::move(id);
}

}  // namespace

CQ7Device::CQ7Device(DrvDeviceHandle device) : deviceHandle(device) {
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(device);
    const DrvDeviceInfo empty{};
    if (info == nullptr) {
        info = &empty;
    }
    MARDEL_LOG(kLogNormal, "CQ7Device::CQ7Device", "initlize mardel Device [%s] parameter :%s %s %s %s",
               OrEmpty(info->name), OrEmpty(info->connParam), OrEmpty(info->userName),
               info->password != nullptr && info->password[0] != '\0' ? kMaskedPassword : "", OrEmpty(info->extParam));
    user = OrEmpty(info->userName);
    password = OrEmpty(info->password);
    SetExtendedParam3(OrEmpty(info->extParam));
    itemLimit = ItemLimitOf(productNumber);
    SetConnectParam(OrEmpty(info->connParam));
    m_mainDevice.name = "main";
    m_backupDevice.name = "back";
    m_mainDevice.IP = ip;
    m_mainDevice.session = NewLinkSession();
    m_mainDevice.deviceRole = DeviceRole::Active;
    if (!ip2.empty()) {
        m_backupDevice.IP = ip2;
        m_backupDevice.session = NewLinkSession();
        m_backupDevice.deviceRole = DeviceRole::Backup;
    }
    lastTimerTime = Now();
}

CQ7Device::~CQ7Device() {
    MARDEL_LOG(kLogNormal, "CQ7Device::~CQ7Device", "Destruction  CQ7Device");
    FinishReconnects();
    for (DeviceLinkInfo* link : {&m_mainDevice, &m_backupDevice}) {
        if (link->session != nullptr) {
            SessionExternalService::DestroySessionExternal(link->session);
            ReleaseSession(link->eventKey);
        }
    }
}

std::int32_t CQ7Device::SetConnectParam(const std::string& text) {
    MARDEL_LOG(kLogNormal, "CQ7Device::SetConnectParam", "Set connection parameter %s", text.c_str());
    hasBackup = false;
    ForEachParamEntry(text, [this](std::string_view key, std::string_view value) {
        if (EqualsNoCase(key, "ip")) {
            ip = value;
        } else if (EqualsNoCase(key, "ip2")) {
            ip2 = value;
            hasBackup = !ip2.empty();
        } else if (EqualsNoCase(key, "multilink")) {
            m_bMultiLink = DecimalValue(value) != 0;
        }
    });
    return 0;
}

std::int32_t CQ7Device::SetExtendedParam3(const std::string& text) {
    ForEachParamEntry(text, [this](std::string_view key, std::string_view value) {
        if (EqualsNoCase(key, "PLCProductNumber")) {
            productNumber = value;
        } else if (EqualsNoCase(key, "IsPlcSim")) {
            simulator = DecimalValue(value) != 0;
        }
        if (productNumber.empty()) {
            productNumber = "Q7";
            MARDEL_LOG(kLogWarning, "CQ7Device::SetExtendedParam3",
                       "The value of ProductNumber is not set, ProductNumber is set to the default value:%s",
                       productNumber.c_str());
        }
    });
    return 0;
}

std::int32_t CQ7Device::q7Connect(DeviceLinkInfo& link) {
    if (link.session == nullptr) {
        return -1;
    }
    ConnectInfo info;
    info.Address = link.IP;
    info.HWSKU = simulator ? kSimulatorSku : "";
    info.UserName = user;
    info.Password = password;
    MARDEL_LOG(kLogNormal, "CQ7Device::q7Connect", "CQ7Device::q7Connect start Connect to device: %s", link.IP.c_str());
    ConnectOption option;
    option.ConnectTimeout = kConnectTimeoutSeconds;
    option.Redundancy = hasBackup;
    const LinkRequest call(link, LinkRequest::Kind::Connect);
    if (!call.Open()) {
        MARDEL_LOG(kLogNormal, "CQ7Device::q7Connect", "device[%s] is being disconnected, can not Connect",
                   link.IP.c_str());
        return -1;
    }
    // Events recorded until now are of earlier sessions, whatever the id this one is given.
    const EventOrdinal sessionBegins = LastEventOrdinal();
    const LinkKey key = link.eventKey;
    const std::int64_t result = link.session->Connect(
        info,
        [key](const std::string& sessionId, const std::vector<std::string>& items,
              Varnix::PF::External::eSubChangeState state) { SubChangeCB(key, sessionId, items, state); },
        option);
    MARDEL_LOG(kLogNormal, "CQ7Device::q7Connect",
               "Connect para  HWSKU[%s] ip[%s] user[%s], sessionExternal->Connect result: retInfo[%ld] session[%s]",
               info.HWSKU.c_str(), link.IP.c_str(), user.c_str(), static_cast<long>(result), info.SessionId.c_str());
    if (result <= 0) {
        const std::string text = link.session->GetErrorDesc(result);
        MARDEL_LOG(kLogError, "CQ7Device::q7Connect", "[Failed]device[%s] device Connect fail DescError:%s",
                   link.IP.c_str(), text.c_str());
        DisConnectLocked(link);
        // What the session reported before its connect failed is of no session the link holds.
        ReleaseSession(link.eventKey);
        return -1;
    }
    HoldSession(link.eventKey, sessionBegins);
    SetSessionId(link, info.SessionId);
    // A disconnect that came while the connect ran takes the link down once this call is over.
    if (!call.Undisturbed()) {
        return -1;
    }
    const std::int64_t monitored = link.session->MonitorConnectState(
        [key](const std::string& sessionId, std::string state) { ConnectCB(key, sessionId, std::move(state)); });
    if (monitored > 0) {
        if (!call.Undisturbed()) {
            return -1;
        }
        TakeConnectReports(link);
        link.m_nConnStatus = kLinkConnected;
        MARDEL_LOG(kLogNormal, "CQ7Device::q7Connect", "[Success][%s] device MonitorConnectState Success",
                   link.IP.c_str());
        return 0;
    }
    const std::string text = link.session->GetErrorDesc(monitored);
    DisConnectLocked(link);
    MARDEL_LOG(kLogError, "CQ7Device::q7Connect", "[Failed]device[%s] MonitorConnectState fail, ErrorDesc:%s",
               link.IP.c_str(), text.c_str());
    return -1;
}

std::int32_t CQ7Device::q7DisConnect(DeviceLinkInfo& link) {
    std::optional<std::int64_t> closed;
    {
        std::unique_lock requests(link.requestMutex);
        ++link.disconnects;
        // A call in flight holds the session lock until the controller answers; the session's DisConnect ends it and
        // returns once it has returned. It runs under requestMutex on purpose: the call cannot mark itself done
        // meanwhile, and no call begins while disconnects are under way. A DisConnect that came before the call had
        // reached the session ended nothing, so it comes again until the call is over.
        while (link.requestInFlight) {
            closed = link.session->DisConnect();
            link.requestEnded.wait_for(requests, kEndAgainAfter, [&link] { return !link.requestInFlight; });
        }
    }
    std::int32_t result = 0;
    {
        std::lock_guard calls(link.sessionMutex);
        result = DisConnectLocked(link, closed);
    }
    std::lock_guard requests(link.requestMutex);
    --link.disconnects;
    return result;
}

std::int32_t CQ7Device::DisConnectLocked(DeviceLinkInfo& link, std::optional<std::int64_t> closed) {
    if (link.session == nullptr || link.m_sessionId.empty()) {
        return 0;
    }
    std::int64_t result = 0;
    if (closed) {
        result = *closed;
    } else {
        result = link.session->DisConnect();
    }
    if (result < 1) {
        MARDEL_LOG(kLogError, "CQ7Device::q7DisConnect", "Device[IP:%s]  DisConnect fail", link.IP.c_str());
        return -1;
    }
    MARDEL_LOG(kLogNormal, "CQ7Device::q7DisConnect", "Device[IP:%s] DisConnect Success", link.IP.c_str());
    link.m_nConnStatus = kLinkNotConnected;
    // The session has ended and reports nothing more: what it reported goes with it.
    ReleaseSession(link.eventKey);
    SetSessionId(link, {});
    return 0;
}

void CQ7Device::CloseLinks() {
    linksClosed = true;
    for (DeviceLinkInfo* link : {&m_mainDevice, &m_backupDevice}) {
        std::lock_guard requests(link->requestMutex);
        link->closed = true;
    }
    q7DisConnect(m_mainDevice);
    if (hasBackup) {
        q7DisConnect(m_backupDevice);
    }
}

void CQ7Device::Enter() {
    std::lock_guard lock(m_usesMutex);
    ++m_uses;
}

void CQ7Device::Leave() {
    std::lock_guard lock(m_usesMutex);
    if (--m_uses == 0) {
        m_usesEnded.notify_all();
    }
}

void CQ7Device::WaitForUses() {
    std::unique_lock lock(m_usesMutex);
    m_usesEnded.wait(lock, [this] { return m_uses == 0; });
}

void CQ7Device::FinishReconnects() {
    for (DeviceLinkInfo* link : {&m_mainDevice, &m_backupDevice}) {
        if (link->reconnect.valid()) {
            link->reconnect.wait();
            link->reconnect = {};
        }
    }
}

std::int32_t CQ7Device::GetSdkVersion(DeviceLinkInfo& link, std::string& version) {
    if (link.session != nullptr) {
        std::lock_guard calls(link.sessionMutex);
        version = link.session->GetVersion();
    }
    return 0;
}

LinkRequest::LinkRequest(DeviceLinkInfo& link, Kind kind) : m_link(link), m_calls(link.sessionMutex, std::defer_lock) {
    const bool request = kind != Kind::Connect;
    if (request && !link.Connected()) {
        return;
    }
    m_calls.lock();
    std::lock_guard requests(link.requestMutex);
    m_open = (!request || link.Connected()) && link.session != nullptr && link.disconnects == 0 && !link.closed;
    link.requestInFlight = m_open;
}

LinkRequest::~LinkRequest() {
    if (m_open) {
        std::lock_guard requests(m_link.requestMutex);
        m_link.requestInFlight = false;
        m_link.requestEnded.notify_all();
    }
}

bool LinkRequest::Undisturbed() const {
    std::lock_guard requests(m_link.requestMutex);
    return m_link.disconnects == 0 && !m_link.closed;
}

void CQ7Device::TakeConnectReports(DeviceLinkInfo& link) {
    // A session tells the controller's present state and role as it connects; one that tells no state found the
    // controller running.
    const RecordedEvent<SubChangeEvent> state =
        PopMapSubchangeCB(link.eventKey, link.m_sessionId, EventKind::ExecutionState);
    link.plcRunning = state.event.state != eMardelChangeState::PlcStop;
    const RecordedEvent<SubChangeEvent> role = PopMapSubchangeCB(link.eventKey, link.m_sessionId, EventKind::Role);
    if (role.event.state != eMardelChangeState::Nothing) {
        TakeRole(link, role.event.state, role.ordinal);
    }
}

void CQ7Device::TakeRole(DeviceLinkInfo& link, eMardelChangeState role, EventOrdinal recorded) {
    const DrvDeviceInfo* info = Drv_GetDeviceInfo(deviceHandle);
    const char* name = info == nullptr ? "" : OrEmpty(info->name);
    std::lock_guard roles(m_rolesMutex);
    if (role == eMardelChangeState::Backup) {
        MARDEL_LOG(kLogNormal, "ProcessSubchangeCB", "SubchangeCB [backup] plc[%s] m_nConnStatus[%d] ip[%s]", name,
                   link.m_nConnStatus.load(), link.IP.c_str());
        link.deviceRole = DeviceRole::Backup;
        return;
    }
    if (recorded < m_lastActiveTaken) {
        MARDEL_LOG(kLogNormal, "ProcessSubchangeCB",
                   "SubchangeCB [active] plc[%s] ip[%s] recorded before the Active taken last: stale, left", name,
                   link.IP.c_str());
        return;
    }
    m_lastActiveTaken = recorded;
    MARDEL_LOG(kLogNormal, "ProcessSubchangeCB", "SubchangeCB [active] plc[%s] m_nConnStatus[%d] ip[%s]", name,
               link.m_nConnStatus.load(), link.IP.c_str());
    link.deviceRole = DeviceRole::Active;
    // One member of a pair is active at a time: the other link stands by from now on, also when its controller failed
    // and could not report so itself.
    if (DeviceLinkInfo& other = &link == &m_mainDevice ? m_backupDevice : m_mainDevice; other.session != nullptr) {
        other.deviceRole = DeviceRole::Backup;
    }
    if (&link == &m_mainDevice) {
        m_pDevTopicMap = &g_DevhandleDevTopic.main;
    } else {
        std::shared_lock lock(g_DevTopicMutex);
        if (g_DevhandleDevTopic.backup.count(deviceHandle) != 0) {
            m_pDevTopicMap = &g_DevhandleDevTopic.backup;
        }
    }
    // Once the map has moved: the pass that takes this hands the values its topics hold to the blocks.
    chargeTaken = true;
}

DeviceLinkInfo* CQ7Device::LinkInCharge() {
    if (m_mainDevice.IsActive()) {
        return &m_mainDevice;
    }
    return m_backupDevice.IsActive() ? &m_backupDevice : nullptr;
}

bool CQ7Device::ControllerStopped() {
    const DeviceLinkInfo* inCharge = LinkInCharge();
    return inCharge != nullptr && !inCharge->plcRunning.load();
}

DevTopicMap& CQ7Device::MapOf(const DeviceLinkInfo& link) {
    return &link == &m_backupDevice ? g_DevhandleDevTopic.backup : g_DevhandleDevTopic.main;
}

DeviceUse::DeviceUse(DrvDeviceHandle handle) {
    std::shared_lock lock(g_DevTopicMutex);
    const auto entry = g_Devices.find(handle);
    if (entry != g_Devices.end() && !entry->second->linksClosed.load()) {
        // Under the lock: a deletion, which takes the device out of g_Devices before it waits for the uses, then finds
        // this use counted.
        m_device = entry->second.get();
        m_device->Enter();
    }
}

DeviceUse::~DeviceUse() {
    if (m_device != nullptr) {
        m_device->Leave();
    }
}
