/*
 * Takes a session from the installed maker, or else from the library, and gives it the ports if
 * set.
 */
#include "LinkSessions.h"

#include <atomic>

#include "LinkPorts.h"
#include "external/SessionExternalService.h"

namespace Mardel {

namespace {

std::atomic<SessionMaker> gMaker{nullptr};

}  // namespace

void SetSessionMaker(SessionMaker maker) { gMaker.store(maker); }

Varnix::PF::External::ISessionExternal* NewLinkSession() {
    // Loaded once, so that a concurrent reset to null cannot fall between the check and the call.
    const SessionMaker maker = gMaker.load();
    Varnix::PF::External::ISessionExternal* session =
        maker != nullptr ? maker() : Varnix::PF::External::SessionExternalService::CreateSessionExternal();
    std::uint32_t requestPort = 0;
    std::uint32_t subscribePort = 0;
    // A null session skips the ports and is returned as null.
    if (session != nullptr && LinkPorts(requestPort, subscribePort)) {
        session->SetPort(requestPort, subscribePort);
    }
    return session;
}

}  // namespace Mardel
