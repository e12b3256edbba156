/*
 * Tests how a controller's reply becomes a response object and what the unsubscribe response does
 * to the readers. The factory picks a class from the reply type and returns it inside a variant,
 * and Execute then hands back the result and texts the reply carried. The unsubscribe test sets up
 * one reader in each of the two shared drivers under the same address and port, runs the response,
 * and checks that both are gone.
 */
#include "service/ServerResponse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <typeinfo>
#include <variant>

#include "testsupport/StandInParticipant.h"
#include "common/ResultCode.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "ServerResponseFactory.h"
#include "service/SessionRecords.h"

namespace Varnix::PF::Service {
namespace {

TEST(ServerResponseFactory, PicksTheResponseClassByReplyType) {
    struct Case {
        std::uint32_t type;
        // A reference is enough, since type_info objects live until the program ends.
        const std::type_info& kind;
    };
    // 123456 belongs to no special class and gets the plain ServerResponse, as do 100000 and
    // 100008.
    const Case cases[] = {{100000, typeid(ServerResponse)},
                          {100001, typeid(ServerResponseSession)},
                          {100005, typeid(ServerResponseSubscribe)},
                          {100007, typeid(ServerResponseUnSubscribe)},
                          {100008, typeid(ServerResponse)},
                          {100010, typeid(ServerResponseAcquireAccess)},
                          {100014, typeid(ServerResponseGetAttributes)},
                          {123456, typeid(ServerResponse)}};
    for (const Case& c : cases) {
        ServerResponseData reply;
        reply.ResponseType = c.type;
        // Adding the type gives each row its own result word, so a result that did not come from
        // this reply would be noticed.
        reply.Retinfo.Msg = 0x2010000000000000 + c.type;
        reply.ResponseResult = {"a", "b"};
        AnyResponse response = ServerResponseFactory::CreateResponse(&reply);
        // Every alternative converts to the base reference, which points into response and is
        // valid only while response lives. typeid on it then names the class actually held.
        ServerResponse& held = std::visit([](ServerResponse& kind) -> ServerResponse& { return kind; }, response);
        EXPECT_EQ(typeid(held), c.kind) << c.type;
        const ESReturnInfo result = held.Execute();
        EXPECT_EQ(result.Msg, reply.Retinfo.Msg);
        EXPECT_EQ(result.ESReturn, reply.ResponseResult);
    }
}

// Unsubscribing takes the state reader down, then the value reader, both at the address and port, and reports the
// controller's result whatever the drivers say.
TEST(ServerResponseUnSubscribe, DeletesTheReadersOfTheSubscription) {
    // Both drivers are shared instances, so what is set on them here outlasts the test unless
    // undone.
    ClientSubDriver* values = ClientSubDriver::GetInstance();
    CLISubStateDriver* states = CLISubStateDriver::GetInstance();
    values->SetParticipantFactory(
        [](const std::string&) { return std::make_unique<Varnix::Testing::StandInParticipant>(); });
    SubscribeAddress address{60001, "10.0.2.1:60001", "10.0.2.1", "s1"};
    std::uint32_t version = 11;
    SampleStampsPtr stamps = std::make_shared<SampleStamps>();
    SubscriptionRefData subscription;
    subscription.Name = "abc";
    subscription.TopicId = "T";
    ASSERT_GT(values->CreateReader(
                  address.ipPort, subscription, std::vector<std::string>{"<xml/>", "S"},
                  [](const std::string&, const std::vector<AttributeData>&) {}, &version, stamps),
              0);
    auto participant = std::make_shared<DDSAgent::NorthCLIParticipant>();
    ASSERT_GE(participant->Initial("127.0.0.1:9"), 0);  // nothing listens there
    states->RegisterParticipant(address.ipPort, participant);
    bool created = true;
    // The reader's name is the subscription's name followed by "SubStateNotify". Execute is given
    // only "abc", yet this is the reader that must go.
    ASSERT_GT(states->CreateReader(
                  address.ipPort, &address.subTCPPort, "TSubStateNotify", "abcSubStateNotify",
                  [](const std::string&, const SubStateData&) {}, &created),
              0);

    ServerResponseUnSubscribeData reply;
    reply.ResponseType = 100007;
    reply.Retinfo.Msg = 7;
    ServerResponseUnSubscribe response(&reply);
    EXPECT_EQ(response.Execute(address, "abc", values, states).Msg, 7);
    EXPECT_EQ(values->FindStation(address.ipPort), nullptr);
    // A delete that fails shows that Execute had already removed the state reader.
    EXPECT_LT(states->DeleteReader(address.ipPort, "abcSubStateNotify"), 0);

    // Nothing left to delete: the controller's result all the same.
    EXPECT_EQ(response.Execute(address, "abc", values, states).Msg, 7);
    values->SetParticipantFactory({});
}

}  // namespace
}  // namespace Varnix::PF::Service
