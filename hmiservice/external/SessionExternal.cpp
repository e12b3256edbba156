// Construction and destruction of a session object, and its operations that need no exchange of their own.
#include "SessionExternal.h"

#include "common/ResultCodeToString.h"
#include "CallbackBridges.h"
#include "CallbackRegistration.h"
#include "ExternalRegistry.h"
#include "service/SessionBaseService.h"

namespace Varnix::PF::External {

namespace {

SessionData InitialSessionData() {
    SessionData data;
    data.Address = "127.0.0.1";
    data.Port = 60000;
    data.Type = static_cast<eObjectType>(SessionData::kClassId);
    data.Roles = {"HMI"};
    return data;
}

}  // namespace

SessionExternal::SessionExternal()
    : m_sessionBase(Service::SessionBaseService::CreateSessionBase(InitialSessionData())) {
    m_versionInfo.SdkVersion = kSdkVersion;
    m_key = ExternalRegistry::Instance().Locked([](RegistryState& registry) { return Admit(registry); });
}

SessionExternal::~SessionExternal() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The watchdog thread uses m_sessionBase, so it is joined before that object is destroyed. The
    // join can last until the thread wakes from its current checkPause sleep.
    StopWatchdog();
    Service::SessionBaseService::DestroySessionBase(m_sessionBase);
    DropRegistryEntries();
    // Its own callbacks go, those that are the process's only with the process's last session object; what those that
    // go use may go once this has returned.
    LetGo(ExternalRegistry::Instance().Locked([this](RegistryState& registry) { return Forget(registry, m_key); }));
}

// May run twice, by DisConnect and then by the destructor: erasing a name that is gone does
// nothing, and the two lists are empty by then. Both callers hold m_mutex, which guards the lists;
// the registry's mutex guards only the maps.
void SessionExternal::DropRegistryEntries() {
    ExternalRegistry::Instance().Locked([this](RegistryState& registry) {
        registry.SubChangeSessionMap.erase(m_changeCbName);
        registry.PlcStateSessionMap.erase(m_plcStateCbName);
        registry.PlcStateSessionMap.erase(m_redunCbName);
        for (const std::string& name : {m_changeCbName, m_plcStateCbName, m_redunCbName}) {
            registry.CallbackSessionMap.erase(name);
        }
        for (const std::string& topicId : m_topicIds) {
            // The key is part of the topic because two controllers may use the same id: if
            // sessions 3 and 5 both have topic "7", dropping session 3 removes {3, "7"} and leaves
            // {5, "7"}.
            const SessionTopic topic{m_key, topicId};
            if (const auto name = registry.TopicCallbackNameMap.find(topic);
                name != registry.TopicCallbackNameMap.end()) {
                // The other two maps are keyed by callback name, which is known only through this
                // entry, so the entry itself is erased last.
                registry.SubChangeSessionMap.erase(name->second);
                registry.CallbackSessionMap.erase(name->second);
                registry.TopicCallbackNameMap.erase(name);
            }
            // Outside the condition, so that the station key goes even when the topic has no
            // callback name.
            registry.TopicSubAddressMap.erase(topic);
        }
        for (const std::string& name : m_diagCbNames) {
            registry.DiagLanguageMap.erase(name);
            registry.DiagSessionMap.erase(name);
            registry.CallbackSessionMap.erase(name);
        }
    });
    m_topicIds.clear();
    m_diagCbNames.clear();
}

std::int64_t SessionExternal::DisConnect() {
    // Asked before the lock is taken: a callback's thread that waited here could be waiting for
    // something it holds itself.
    if (const auto refused = RefusalInsideCallback("SessionExternal::DisConnect")) {
        return *refused;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sessionBase == nullptr) {
        return -1;
    }
    // A call under way on another thread ends, and has returned, before the session goes down beneath it.
    m_sessionBase->EndCall();
    // Stopped before the session goes down, so that the silence after a wanted disconnect is not
    // reported as a lost link.
    StopWatchdog();
    const std::int64_t result = m_sessionBase->DisConnect().Msg;
    // Done whatever the result is, so a failed disconnect leaves no names of this session behind
    // either.
    DropRegistryEntries();
    return result;
}

std::int64_t SessionExternal::SetPort(std::uint32_t requestPort, std::uint32_t subscribePort) {
    // The casts keep the low 16 bits: 65636 would arrive as 100, so ports must be at most 65535.
    return m_sessionBase->SetPort(static_cast<std::uint16_t>(requestPort), static_cast<std::uint16_t>(subscribePort))
        .Msg;
}

std::int64_t SessionExternal::MonitorConnectState(ConnectStateCallback onState) {
    Service::SessionBase::Call call(*m_sessionBase);
    // The monitor's function captures a copy of the key and not this object, so a notice finds its
    // callback through the registry without touching the session object.
    const SessionKey session = m_key;
    const std::int64_t result =
        m_sessionBase
            ->MonitorL4State([session](const std::string& sessionId, Service::eL4State state, const std::string& text) {
                HMIMonitorL4CB(session, sessionId, state, text);
            })
            .Msg;
    // Only a positive result installs the callback; after a failure the earlier one stays in
    // place. Replace returns once running calls of a callback it displaced for good have ended.
    if (result > 0) {
        ExternalRegistry::Instance().Replace(m_key, &SessionCallbacks::UserConnectStateCallback, std::move(onState));
    }
    return call.Finish(result);
}

std::string SessionExternal::GetErrorDesc(std::int64_t code) { return Utility::ResultCodeToString(code); }

std::string SessionExternal::GetVersion() {
    // The underscores are written even for empty parts, so before the device and version texts are
    // set the result is the SDK version followed by "__".
    return m_versionInfo.SdkVersion + "_" + m_versionInfo.DeviceInfoText + "_" + m_versionInfo.VersionText;
}

}  // namespace Varnix::PF::External
