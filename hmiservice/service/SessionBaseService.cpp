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
        result.Msg = ZV_RESULT_CODE(ERR, SER, InputDataError, SER_SessionBaseService_CPP);
        return result;
    }
    session->DisConnect();
    delete session;
    session = nullptr;
    result.Msg = ZV_RESULT_CODE(SUCCESS, SER, OK, SER_SessionBaseService_CPP);
    return result;
}

}  // namespace Varnix::PF::Service
