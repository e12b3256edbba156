#pragma once

#include "service/ServerResponse.h"

namespace Varnix::PF::Service {

// Reply to a subscribe request.
class ServerResponseSubscribe : public ServerResponse {
public:
    using ServerResponse::ServerResponse;
};

}  // namespace Varnix::PF::Service
