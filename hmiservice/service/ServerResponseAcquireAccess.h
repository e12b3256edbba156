#pragma once

#include "service/ServerResponse.h"

namespace Varnix::PF::Service {

// Reply to an access request.
class ServerResponseAcquireAccess : public ServerResponse {
public:
    using ServerResponse::ServerResponse;
};

}  // namespace Varnix::PF::Service
