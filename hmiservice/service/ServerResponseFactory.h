#pragma once
// The response objects of replies, chosen by the reply's type and held by value.

#include <optional>
#include <variant>

#include "ServerResponseAcquireAccess.h"
#include "ServerResponseGetAttributes.h"
#include "ServerResponseSession.h"
#include "ServerResponseSubscribe.h"
#include "service/ServerResponse.h"
#include "service/SessionBase.h"

namespace Varnix::PF::Service {

// A response object of any kind; each only borrows its reply.
using AnyResponse = std::variant<ServerResponse, ServerResponseSession, ServerResponseSubscribe,
                                 ServerResponseUnSubscribe, ServerResponseAcquireAccess, ServerResponseGetAttributes>;

class ServerResponseFactory {
public:
    // The response object of the class that belongs to the reply's type.
    static AnyResponse CreateResponse(ServerResponseData* reply);
};

template <class Kind>
std::optional<Kind> SessionBase::ExpectResponse(ESReturnInfo& result, ServerResponseData*& reply) {
    AnyResponse response = ServerResponseFactory::CreateResponse(reply);
    if (Kind* kind = std::get_if<Kind>(&response)) {
        return *kind;
    }
    RejectResponse(result, reply);
    return std::nullopt;
}

}  // namespace Varnix::PF::Service
