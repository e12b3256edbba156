/*
 * Creates session objects and hands them out as interface pointers; the caller owns each one until
 * DestroySessionExternal deletes it.
 */
#include "external/SessionExternalService.h"

#include "common/LogStatement.h"
#include "CallbackRegistration.h"
#include "SessionExternal.h"

namespace Varnix::PF::External {

// Out of line, so that the library exports them with the rest of the class.
SessionExternalService& SessionExternalService::operator=(const SessionExternalService&) = default;
SessionExternalService& SessionExternalService::operator=(SessionExternalService&&) = default;

ISessionExternal* SessionExternalService::CreateSessionExternal() { return new SessionExternal(); }

bool SessionExternalService::DestroySessionExternal(ISessionExternal*& session) {
    // A session must not be deleted from inside a callback that may still be running on its
    // behalf; the pointer stays valid after this refusal.
    if (RefusalInsideCallback("SessionExternalService::DestroySessionExternal")) {
        return false;
    }
    if (session == nullptr) {
        ZV_LOG(Error, "Varnix::PF::External::SessionExternalService::DestroySessionExternal", "NULL ISession*", "");
        return false;
    }
    delete session;
    // The pointer is passed by reference, so the caller's own variable is cleared, and a second
    // call with it ends in the null branch with false.
    session = nullptr;
    ZV_LOG(Info, "Varnix::PF::External::SessionExternalService::DestroySessionExternal", "DestroySession Success", "");
    return true;
}

}  // namespace Varnix::PF::External
