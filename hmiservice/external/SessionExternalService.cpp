#include "external/SessionExternalService.h"

#include "common/LogStatement.h"
#include "SessionExternal.h"

namespace Varnix::PF::External {

ISessionExternal* SessionExternalService::CreateSessionExternal() { return new SessionExternal(); }

bool SessionExternalService::DestroySessionExternal(ISessionExternal*& session) {
    if (session == nullptr) {
        ZV_LOG(Error, "Varnix::PF::External::SessionExternalService::DestroySessionExternal", "NULL ISession*", "");
        return false;
    }
    delete session;
    session = nullptr;
    ZV_LOG(Info, "Varnix::PF::External::SessionExternalService::DestroySessionExternal", "DestroySession Success", "");
    return true;
}

}  // namespace Varnix::PF::External
