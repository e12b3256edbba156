/*
 * Creates sessions on the heap and destroys them; the caller holds the pointer in between.
 */
#include "service/SessionBaseService.h"

#include "common/ResultCode.h"

namespace Varnix::PF::Service {

SessionBase* SessionBaseService::CreateSessionBase(const SessionData& sessionData) {
    if (sessionData.Address.empty()) {
        return nullptr;
    }
    auto* session = new SessionBase();
    session->Init(sessionData);
    return session;
}

ESReturnInfo SessionBaseService::DestroySessionBase(SessionBase*& session) {
    ESReturnInfo result;
    if (session == nullptr) {
        result.Msg = ZV_RESULT_CODE_AT(ERR, SER, InputDataError, SER_SessionBaseService_CPP, 48);
        return result;
    }
    // DisConnect needs the object alive, so it comes before the delete. Clearing the caller's
    // pointer makes a repeated call end in InputDataError.
    session->DisConnect();
    delete session;
    session = nullptr;
    result.Msg = ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_SessionBaseService_CPP, 54);
    return result;
}

}  // namespace Varnix::PF::Service
