#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AliveTiming.h"
#include "ExternalRegistry.h"
#include "external/ISessionExternal.h"
#include "service/SessionBase.h"

namespace Varnix::PF::External {

// Version texts of a session object; GetVersion joins them.
struct SessionVersionInfo {
    std::string SdkVersion;
    std::string VersionText;         // "projectVersion" of the connect reply's second text
    std::string ProjectVersionText;  // "projectVersion" of its third text
    std::string DeviceInfoText;      // family, SKU, "-", board id and, when known, "-" and the project version
};

// One session with one controller over one session-service object.
class SessionExternal : public ISessionExternal {
public:
    static constexpr const char* kSdkVersion = "2.00.00.2604.4.202605061443";

    SessionExternal();
    ~SessionExternal() override;

    SessionExternal(const SessionExternal&) = delete;
    SessionExternal& operator=(const SessionExternal&) = delete;

    std::int64_t SetPort(std::uint32_t requestPort, std::uint32_t subscribePort) override;
    std::int64_t Connect(ConnectInfo& info, SubChangeCallback onChange, const ConnectOption& option) override;
    std::int64_t DisConnect() override;
    std::int64_t SetValues(const std::vector<AttributeInfo>& values) override;
    std::int64_t Subscribe(SubscribeInfo& info, DataCallback onData) override;
    std::int64_t GetDiagData(std::int32_t language, std::vector<DiagText>& records) override;
    std::int64_t SubscribeDiag(DiagSubscribeInfo& info, DiagDataCallback onDiag) override;
    std::int64_t UnSubscribe(const std::string& topicId) override;
    std::int64_t MonitorConnectState(ConnectStateCallback onState) override;
    std::string GetErrorDesc(std::int64_t code) override;
    std::string GetVersion() override;

    // The session-service object, for the watchdog and for tests.
    Service::SessionBase* GetSessionBase() const { return m_sessionBase; }

private:
    // Thread body of the alive watchdog: disconnects the session service when the alive samples stop.
    void PlcAliveWatchdog();
    // Starts the alive watchdog, stopping one that runs.
    void StartWatchdog();
    // Stops the alive watchdog and waits for its thread.
    void StopWatchdog();
    // The connect steps after the session is open; the code of the last step.
    std::int64_t FollowController(ConnectInfo& info, const SubChangeCallback& onChange, const ConnectOption& option,
                                  std::int64_t result);
    // Logs a failed connect step, closes the session and gives back the step's code.
    std::int64_t FailConnect(const char* what, std::int64_t code);
    // Drops this session's names and topics from the process-wide registry; empties m_topicIds and m_diagCbNames. Its
    // callbacks stay.
    void DropRegistryEntries();

    Service::SessionBase* m_sessionBase = nullptr;
    std::string m_changeCbName;
    std::string m_plcStateCbName;
    std::string m_redunCbName;
    std::vector<std::string> m_topicIds;
    std::vector<std::string> m_diagCbNames;
    std::thread m_aliveThread;
    std::atomic<bool> m_aliveRunning{true};
    AliveTiming m_aliveTiming;
    SessionVersionInfo m_versionInfo;
    std::mutex m_mutex;
    std::string m_address;
    std::string m_serverSessionId;
    // Names this object in the registry: its own callbacks, and what its subscriptions and monitor report. Given as
    // the constructor's last step, so that a session object counts in the registry only once it is made whole.
    SessionKey m_key = kNoSession;
};

}  // namespace Varnix::PF::External
