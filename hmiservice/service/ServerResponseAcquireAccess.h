#pragma once

#include <string>

#include "service/ServerResponse.h"

namespace Varnix::PF::Service {

// Reply to an access request. The challenge step fills the second request with the answer to the
// reply's challenge; the role step keeps the user's role.
class ServerResponseAcquireAccess : public ServerResponse {
public:
    using ServerResponse::Execute;
    using ServerResponse::ServerResponse;

    virtual ESReturnInfo Execute(bool challengeStep, ServerRequestAcquireAccessData& secondRequest,
                                 const std::string& passwordDigest, SessionData& sessionData);
};

}  // namespace Varnix::PF::Service
