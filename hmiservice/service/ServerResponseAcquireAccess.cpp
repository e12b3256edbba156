/*
 * Handles both replies of a challenge login, with challengeStep telling them apart. The first
 * reply's challenge is combined with the password digest into the answer carried by the second
 * request; the second reply's role goes into the session data. Each step leaves the other step's
 * output untouched.
 */
#include "ServerResponseAcquireAccess.h"

#include <algorithm>

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "LogMasking.h"
#include "Sha1.h"

namespace Varnix::PF::Service {

namespace {

#define ZV_FN_ACCESS_EXECUTE "Varnix::PF::Service::ServerResponseAcquireAccess::Execute"
constexpr std::uint32_t kAnswerSignal = 3;

}  // namespace

ESReturnInfo ServerResponseAcquireAccess::Execute(bool challengeStep, ServerRequestAcquireAccessData& secondRequest,
                                                  const std::string& passwordDigest, SessionData& sessionData) {
    ZV_LOG(Info, ZV_FN_ACCESS_EXECUTE, "Start ResponseAcquireAccess Execute", "");
    ESReturnInfo result = ReplyResult();
    // The cast is unchecked: it relies on the factory having chosen this class from the reply's
    // type.
    const auto& reply = static_cast<const ServerResponseAcquireAccessData&>(*mResponse);
    if (challengeStep) {
        secondRequest.RequestType = static_cast<eRequestType>(ServerRequestAcquireAccessData::kClassId);
        secondRequest.SignalType = static_cast<eSignalType>(kAnswerSignal);
        Sha1 sha;
        const std::vector<std::uint8_t> answer =
            sha.DigestOfTextAndNumber(passwordDigest, static_cast<std::int64_t>(reply.Challenge));
        // The size of the Response field decides how many bytes are copied, so the digest must be
        // at least that long.
        std::copy_n(answer.begin(), secondRequest.Response.size(), secondRequest.Response.begin());
        // The answer logs in as the user for as long as the challenge stands: it is never written out.
        ZV_LOG(Debug, ZV_FN_ACCESS_EXECUTE, "accessPassword:", kMaskedText);
        return result;
    }
    const auto role = static_cast<std::uint32_t>(reply.Role);
    sessionData.UserRole = role;
    ZV_LOG(Info, ZV_FN_ACCESS_EXECUTE, "User Role: ", role);
    // The role is also handed to the caller as text: role 2 is appended as "UserRole: 2".
    result.ESReturn.push_back("UserRole: " + std::to_string(role));
    ZV_LOG(Info, ZV_FN_ACCESS_EXECUTE, "AcquireAccess success!", "");
    return result;
}

}  // namespace Varnix::PF::Service
