#pragma once

#include <string>

#include "objectmodel/DataClasses.h"

namespace Varnix::PF::Service {

class ClientSubDriver;
class CLISubStateDriver;
struct SubscribeAddress;

// Wraps one accepted reply; the reply stays owned by the operation that received it.
class ServerResponse {
public:
    explicit ServerResponse(ServerResponseData* reply);
    virtual ~ServerResponse();

    // The reply's result: its code and texts.
    virtual ESReturnInfo Execute();

protected:
    // The reply's code and texts, the start of every kind's result.
    ESReturnInfo ReplyResult() const;

    ServerResponseData* mResponse;
};

// Reply to an unsubscribe request: takes the subscription's readers down.
class ServerResponseUnSubscribe : public ServerResponse {
public:
    using ServerResponse::Execute;
    using ServerResponse::ServerResponse;

    // The state reader (only when `stateDriver` is given) goes first, then the value reader; the
    // drivers' results are not reported.
    virtual ESReturnInfo Execute(const SubscribeAddress& address, std::string callbackName, ClientSubDriver* subDriver,
                                 CLISubStateDriver* stateDriver);
};

}  // namespace Varnix::PF::Service
