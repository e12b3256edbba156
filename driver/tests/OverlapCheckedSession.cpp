/*
 * Passes every session call through to a session that the plug-in's library creates, and counts
 * the calls that overlap on the way. Checked wraps the forwarded calls: it enters the call in
 * m_running, compares it with what was already running, makes the call and takes it out again. An
 * overlap is only counted, never blocked or delayed, so the library still sees the plug-in's own
 * timing.
 */
#include "OverlapCheckedSession.h"

#include "LoadedPlugin.h"

namespace MardelTesting {

using namespace Varnix::PF::External;

OverlapCheckedSession::OverlapCheckedSession() : m_session(Loaded().library.createSession()) {}

// The library that created the session also destroys it; it is not deleted here.
OverlapCheckedSession::~OverlapCheckedSession() { Loaded().library.destroySession(m_session); }

// The return type is deduced, so this definition has to stand above the methods that use it.
template <class Call>
auto OverlapCheckedSession::Checked(Kind kind, Call&& call) {
    // Entering and reading are one atomic step: of two calls that start together, the later one
    // sees the other.
    const int running = m_running.fetch_add(static_cast<int>(kind));
    // DisConnect conflicts only with the Setup byte. With a Connect waiting, running is 1 and 1 &
    // 0xff00 is 0, so nothing is counted; a SetValues starting meanwhile finds 0x10001 and is.
    const int conflicting = kind == Kind::DisConnect ? running & 0xff00 : running;
    if (conflicting != 0) {
        ++overlaps;
    }
    const auto result = call(*m_session);
    // Taken out only after the call has returned, so a call that waits counts as running
    // throughout.
    m_running -= static_cast<int>(kind);
    return result;
}

std::int64_t OverlapCheckedSession::SetPort(std::uint32_t requestPort, std::uint32_t subscribePort) {
    return Checked(Kind::Setup, [&](ISessionExternal& session) { return session.SetPort(requestPort, subscribePort); });
}

std::int64_t OverlapCheckedSession::Connect(ConnectInfo& info, SubChangeCallback onChange,
                                            const ConnectOption& option) {
    return Checked(Kind::Call,
                   [&](ISessionExternal& session) { return session.Connect(info, std::move(onChange), option); });
}

std::int64_t OverlapCheckedSession::DisConnect() {
    return Checked(Kind::DisConnect, [](ISessionExternal& session) { return session.DisConnect(); });
}

std::int64_t OverlapCheckedSession::SetValues(const std::vector<AttributeInfo>& values) {
    return Checked(Kind::Call, [&](ISessionExternal& session) { return session.SetValues(values); });
}

std::int64_t OverlapCheckedSession::Subscribe(SubscribeInfo& info, DataCallback onData) {
    return Checked(Kind::Call, [&](ISessionExternal& session) { return session.Subscribe(info, std::move(onData)); });
}

std::int64_t OverlapCheckedSession::GetDiagData(std::int32_t language, std::vector<DiagText>& records) {
    return Checked(Kind::Call, [&](ISessionExternal& session) { return session.GetDiagData(language, records); });
}

std::int64_t OverlapCheckedSession::SubscribeDiag(DiagSubscribeInfo& info, DiagDataCallback onDiag) {
    return Checked(Kind::Call,
                   [&](ISessionExternal& session) { return session.SubscribeDiag(info, std::move(onDiag)); });
}

std::int64_t OverlapCheckedSession::UnSubscribe(const std::string& topicId) {
    return Checked(Kind::Call, [&](ISessionExternal& session) { return session.UnSubscribe(topicId); });
}

std::int64_t OverlapCheckedSession::MonitorConnectState(ConnectStateCallback onState) {
    return Checked(Kind::Call,
                   [&](ISessionExternal& session) { return session.MonitorConnectState(std::move(onState)); });
}

// Not entered in m_running, so it neither counts as an overlap nor makes another call one.
std::string OverlapCheckedSession::GetErrorDesc(std::int64_t code) { return m_session->GetErrorDesc(code); }

std::string OverlapCheckedSession::GetVersion() { return m_session->GetVersion(); }

}  // namespace MardelTesting
