#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/ServerResponse.h"

namespace Varnix::PF::Service {

// One reply to an attribute read: a value reply adds its value, the final reply closes the read and
// checks how many values came.
class ServerResponseGetAttributes : public ServerResponse {
public:
    using ServerResponse::Execute;
    using ServerResponse::ServerResponse;

    virtual ESReturnInfo Execute(bool& done, std::vector<AttributeData>& values, std::uint32_t modelVersion);
};

}  // namespace Varnix::PF::Service
