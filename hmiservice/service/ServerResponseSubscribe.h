#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "ddsagent/SampleStamps.h"
#include "ddsagent/SubscriptionTypes.h"
#include "service/ServerResponse.h"

namespace Varnix::PF::Service {

// Reply to a subscribe request: writes the topic and the type texts back into the subscription and
// creates its readers in the form that the subscription's mode and the model version call for.
class ServerResponseSubscribe : public ServerResponse {
public:
    using ServerResponse::Execute;
    using ServerResponse::ServerResponse;

    virtual ESReturnInfo Execute(SubscribeAddress& address, SubscriptionRefData& subscription,
                                 const std::vector<std::string>& names, SampleStampsPtr stamps,
                                 ClientSubDriver* subDriver, SubscribeDataCallback callback, std::uint32_t modelVersion,
                                 CLISubStateDriver* stateDriver, SubStateCallback stateCallback);

    // Object mode: without type XML below model version 11, with it from 11 on.
    ResultCode HMICreateReader(SubscribeAddress& address, SubscriptionRefData& subscription,
                               const std::vector<std::string>& names, SampleStampsPtr stamps,
                               ClientSubDriver* subDriver, SubscribeDataCallback callback, std::uint32_t modelVersion,
                               CLISubStateDriver* stateDriver, SubStateCallback stateCallback);
    // Every other mode: a member list of "type:member id" texts, and a state reader when asked for.
    ResultCode ESCreateReader(SubscribeAddress& address, SubscriptionRefData& subscription,
                              const std::vector<std::string>& names, SampleStampsPtr stamps, ClientSubDriver* subDriver,
                              SubscribeDataCallback callback, std::uint32_t modelVersion,
                              CLISubStateDriver* stateDriver, SubStateCallback stateCallback);
    // "type:member id:name index" texts; never a state reader.
    ResultCode HMICreateReaderV1(SubscribeAddress& address, SubscriptionRefData& subscription,
                                 const std::vector<std::string>& names, SampleStampsPtr stamps,
                                 ClientSubDriver* subDriver, SubscribeDataCallback callback,
                                 std::uint32_t modelVersion);
    // The reply's type list is the object list: XML layout first, sample type last.
    ResultCode HMICreateReaderV2(SubscribeAddress& address, SubscriptionRefData& subscription, SampleStampsPtr stamps,
                                 ClientSubDriver* subDriver, SubscribeDataCallback callback, std::uint32_t modelVersion,
                                 CLISubStateDriver* stateDriver, SubStateCallback stateCallback);

private:
    ServerResponseSubscribeData& Reply() const;
    // Registers the state name on the state topic over the value station's participant.
    ResultCode CreateStateReader(const SubscribeAddress& address, const SubscriptionRefData& subscription,
                                 ClientSubDriver* subDriver, CLISubStateDriver* stateDriver,
                                 SubStateCallback stateCallback);
};

}  // namespace Varnix::PF::Service
