// A session of the library that checks how the plug-in calls it: one call at a time, as the session interface
// requires (GetVersion and GetErrorDesc may come at any time), except that DisConnect may come from another thread
// to end a call that waits for the controller (a connect, a write, a subscription), also beside another DisConnect;
// no call begins while a DisConnect runs. Calls that broke these rules are counted over all such sessions.
#pragma once

#include <atomic>

#include "external/ISessionExternal.h"

namespace MardelTesting {

class OverlapCheckedSession : public Varnix::PF::External::ISessionExternal {
public:
    OverlapCheckedSession();
    ~OverlapCheckedSession() override;
    OverlapCheckedSession(const OverlapCheckedSession&) = delete;
    OverlapCheckedSession& operator=(const OverlapCheckedSession&) = delete;

    // For the plug-in's session maker.
    static Varnix::PF::External::ISessionExternal* Make() { return new OverlapCheckedSession(); }
    // Calls that overlapped another call of their session, since the program started.
    static int Overlaps() { return overlaps.load(); }

    std::int64_t SetPort(std::uint32_t requestPort, std::uint32_t subscribePort) override;
    std::int64_t Connect(Varnix::PF::External::ConnectInfo& info, Varnix::PF::External::SubChangeCallback onChange,
                         const Varnix::PF::External::ConnectOption& option) override;
    std::int64_t DisConnect() override;
    std::int64_t SetValues(const std::vector<Varnix::PF::External::AttributeInfo>& values) override;
    std::int64_t Subscribe(Varnix::PF::External::SubscribeInfo& info,
                           Varnix::PF::External::DataCallback onData) override;
    std::int64_t GetDiagData(std::int32_t language, std::vector<Varnix::PF::External::DiagText>& records) override;
    std::int64_t SubscribeDiag(Varnix::PF::External::DiagSubscribeInfo& info,
                               Varnix::PF::External::DiagDataCallback onDiag) override;
    std::int64_t UnSubscribe(const std::string& topicId) override;
    std::int64_t MonitorConnectState(Varnix::PF::External::ConnectStateCallback onState) override;
    std::string GetErrorDesc(std::int64_t code) override;
    std::string GetVersion() override;

private:
    // What a call may run beside; each kind is a count of running calls in its own byte of m_running. A call that
    // DisConnect ends (Call) runs beside nothing else; DisConnect beside anything but the ports' setting.
    enum class Kind : int { Call = 1, Setup = 1 << 8, DisConnect = 1 << 16 };

    // Runs `call` on the session of the library the plug-in runs on, as one counted call.
    template <class Call>
    auto Checked(Kind kind, Call&& call);

    static inline std::atomic<int> overlaps{0};
    Varnix::PF::External::ISessionExternal* m_session;
    std::atomic<int> m_running{0};
};

}  // namespace MardelTesting
