/*
 * Wraps a received reply in the response class that fits its type and gives the common part of
 * every Execute. CreateResponse picks the class from ResponseType and builds it inside the
 * variant, holding only a pointer to the reply, which must therefore outlive the response object.
 * ReplyResult is the starting point of the results: the derived classes take it first and then
 * replace or extend it.
 */
#include "service/ServerResponse.h"

#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "ServerResponseFactory.h"
#include "common/LogStatement.h"
#include "service/SessionRecords.h"

namespace Varnix::PF::Service {

namespace {

template <class Kind>
AnyResponse Create(ServerResponseData* reply, const char* typeName) {
    ZV_LOG(Info, "Varnix::PF::Service::ServerResponseFactory::CreateResponse", "", "ResponseType: ", typeName);
    return AnyResponse(std::in_place_type<Kind>, reply);
}

}  // namespace

ServerResponse::ServerResponse(ServerResponseData* reply) : mResponse(reply) {}

ServerResponse::~ServerResponse() = default;

// The reply's texts and code are copied, so a derived Execute can change its result without
// altering the reply.
ESReturnInfo ServerResponse::ReplyResult() const {
    ESReturnInfo result;
    result.ESReturn = mResponse->ResponseResult;
    result.Msg = mResponse->Retinfo.Msg;
    return result;
}

ESReturnInfo ServerResponse::Execute() {
    ZV_LOG(Info, "Varnix::PF::Service::ServerResponse::Execute", "", "Start Response Execute");
    ESReturnInfo result = ReplyResult();
    ZV_LOG(Info, "Varnix::PF::Service::ServerResponse::Execute", "", "Response Execute success!");
    return result;
}

ESReturnInfo ServerResponseUnSubscribe::Execute(const SubscribeAddress& address, std::string callbackName,
                                                ClientSubDriver* subDriver, CLISubStateDriver* stateDriver) {
    ZV_LOG(Info, "Varnix::PF::Service::ServerResponseUnSubscribe::Execute", "", "Start ResponseUnSubscribe Execute");
    ESReturnInfo result = ReplyResult();
    // The state reader exists under the callback name plus a suffix, the same suffix that
    // subscribing appends, and is removed before the value reader. Without a state driver only the
    // value reader is removed. Both removals happen whatever code the reply carries, and the
    // returned result stays the reply's own.
    if (stateDriver != nullptr) {
        stateDriver->DeleteReader(address.ipPort, callbackName + kSubStateSuffix);
    }
    subDriver->DeleteReader(address.ipPort, callbackName);
    ZV_LOG(Info, "Varnix::PF::Service::ServerResponseUnSubscribe::Execute", "", "UnSubscribe success!");
    return result;
}

AnyResponse ServerResponseFactory::CreateResponse(ServerResponseData* reply) {
    switch (reply->ResponseType) {
        case ServerResponseSessionData::kClassId:
            return Create<ServerResponseSession>(reply, "TypeId_SE_ServerResponseSession");
        case ServerResponseSubscribeData::kClassId:
            return Create<ServerResponseSubscribe>(reply, "TypeId_SE_ServerResponseSubscribe");
        case ServerResponseUnSubscribeData::kClassId:
            return Create<ServerResponseUnSubscribe>(reply, "TypeId_SE_ServerResponseUnSubscribe");
        case ServerResponseAcquireAccessData::kClassId:
            return Create<ServerResponseAcquireAccess>(reply, "TypeId_SE_ServerResponseAcquireAccess");
        case ServerResponseGetAttributeData::kClassId:
            return Create<ServerResponseGetAttributes>(reply, "TypeId_SE_ServerResponseGetAttribute");
        // An unlisted type still gets a usable object that just passes on the reply's result.
        // ExpectResponse finds no match for a specific class in it and rejects the reply.
        default:
            ZV_LOG(Info, "Varnix::PF::Service::ServerResponseFactory::CreateResponse", "", "TypeId_SE_ServerResponse");
            return AnyResponse(std::in_place_type<ServerResponse>, reply);
    }
}

}  // namespace Varnix::PF::Service
