/*
 * Takes the two replies of a session login into the session data. The first can only lower the
 * model version; the second stores the session id and the device's identity, then warns if the
 * version differs from the one the caller held before. The calls must come in that order, since
 * the second compares what the first settled.
 */
#include "ServerResponseSession.h"

#include "common/LogStatement.h"
#include "common/ResultCode.h"

namespace Varnix::PF::Service {

ESReturnInfo ServerResponseSession::Execute(SessionData& session, bool firstReply, std::uint32_t priorModelVersion) {
    ZV_LOG(Info, "Varnix::PF::Service::ServerResponseSession::Execute", "", "Start ResponseSession Execute");
    ESReturnInfo result = ReplyResult();
    // A reply of another class ends here with an error, before any session field has changed.
    const auto* sessionReply = dynamic_cast<const ServerResponseSessionData*>(mResponse);
    if (sessionReply == nullptr) {
        result.Msg = ZV_RESULT_CODE(ERR, SER, ResponseError, SER_ServerResponseSession_CPP);
        return result;
    }
    const auto& reply = *sessionReply;
    if (firstReply) {
        // The lower version wins: with 12 in the session, a reply of 11 lowers it to 11, while a
        // reply of 13 leaves 12.
        if (reply.ModelVersion < session.ModelVersion) {
            session.ModelVersion = reply.ModelVersion;
        }
        ZV_LOG(Debug, "Varnix::PF::Service::ServerResponseSession::Execute", "", "ResponseModelVersion----->",
               session.ModelVersion);
        return result;
    }
    // The session id serves as the session's name as well.
    session.Name = reply.ServerSessionId;
    session.ServerSessionId = reply.ServerSessionId;
    session.Family = reply.Family;
    session.HWSKU = reply.HWSKU;
    session.BoardHWID = reply.BoardHWID;
    session.FirmwareVersion = reply.FirmwareVersion;
    ZV_LOG(Debug, "Varnix::PF::Service::ServerResponseSession::Execute", "", "ResponseServerSessionId----->",
           session.ServerSessionId);
    ZV_LOG(Debug, "Varnix::PF::Service::ServerResponseSession::Execute", "", "ResponseFamily----->", session.Family);
    ZV_LOG(Debug, "Varnix::PF::Service::ServerResponseSession::Execute", "", "ResponseHWSKU----->", session.HWSKU);
    ZV_LOG(Debug, "Varnix::PF::Service::ServerResponseSession::Execute", "", "ResponseBoardHWID----->",
           session.BoardHWID);
    ZV_LOG(Debug, "Varnix::PF::Service::ServerResponseSession::Execute", "", "ResponseFirmwareVersion----->",
           session.FirmwareVersion);
    constexpr std::int16_t kFirstLogin = 28;
    // A prior version of 12 and a settled 11 give the warning. A result that already carries
    // subsystem code 28 is kept, because the warning would overwrite it and the caller could no
    // longer see it.
    if (priorModelVersion != session.ModelVersion &&
        static_cast<std::int16_t>(GetSubsystemCode(result.Msg)) != kFirstLogin) {
        result.Msg = ZV_RESULT_CODE_AT(WARN, SER, ModelVersionChanged, SER_ServerResponseSession_CPP, 55);
    }
    return result;
}

}  // namespace Varnix::PF::Service
