#pragma once

#include <cstdint>

#include "service/ServerResponse.h"

namespace Varnix::PF::Service {

// Reply to a session request: the first one settles the model version, the second one brings the
// controller's session id and identity.
class ServerResponseSession : public ServerResponse {
public:
    using ServerResponse::Execute;
    using ServerResponse::ServerResponse;

    virtual ESReturnInfo Execute(SessionData& session, bool firstReply, std::uint32_t priorModelVersion);
};

}  // namespace Varnix::PF::Service
