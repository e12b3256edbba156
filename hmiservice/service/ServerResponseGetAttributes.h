#pragma once

#include "service/ServerResponse.h"

namespace Varnix::PF::Service {

// Reply to an attribute read.
class ServerResponseGetAttributes : public ServerResponse {
public:
    using ServerResponse::ServerResponse;
};

}  // namespace Varnix::PF::Service
