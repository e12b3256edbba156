/*
 * Drives the simulated controller through client connections and checks both what the client reads
 * and what the server recorded. Free helpers build requests; the fixture starts a server when a
 * test asks for one, connects clients and logs them in. A test that needs an accepted session runs
 * start, connect, handshake and login in that order, then sends its own requests with the version
 * the handshake returned, since that version decides their encoding. Scripts set on the server
 * change its answers to later requests of the same type. Server-side state is polled or waited
 * for, as a send can return before the server has handled the bytes.
 */
#include "controller_sim/Server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_sim/Controller.h"
#include "controller_sim/TestClient.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::ControllerSim {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "s3cret";
// Not zero, so that an accepted login can be told from a refused one, whose reply carries role 0.
constexpr std::uint32_t kRole = 3;

Request MakeRequest(std::uint32_t type, std::uint32_t id) {
    Request request;
    request.requestType = type;
    request.requestId = id;
    return request;
}

// The object name goes both into the request and into its attribute. The data type is "uint32_t"
// whatever the length of `value`; the 3 MiB write further down carries that label too.
Request Write(std::uint32_t id, const std::string& object, const std::string& name, std::vector<std::uint8_t> value) {
    Request request = MakeRequest(kSetAttributesRequest, id);
    request.signalType = 2;
    request.objectName = object;
    request.attribute = {0, object, name, "uint32_t", std::move(value)};
    return request;
}

// Keeps the names in the order given, duplicates included, because the replies are checked against
// that order. Type and value stay empty: the replies bring them.
Request Read(std::uint32_t id, const std::string& object, const std::vector<std::string>& names) {
    Request request = MakeRequest(kGetAttributesRequest, id);
    request.objectName = object;
    for (const std::string& name : names) {
        request.attributes.push_back({0, object, name, "", {}});
    }
    return request;
}

// Refers to two names of one object, so a type list with one entry per name has two entries.
// `mode` selects the form of that list.
Request Subscribe(std::uint32_t id, std::uint32_t mode) {
    Request request = MakeRequest(kSubscribeRequest, id);
    request.subscription.emplace();
    request.subscription->name = "cb";
    request.subscription->objectRef = {{"V", {"a", "b"}}};
    request.subscription->config.mode = mode;
    return request;
}

class ServerTest : public ::testing::Test {
protected:
    // Stores the server in the fixture instead of returning it, because ASSERT_TRUE can only stand
    // in a function that returns void.
    void StartServer(std::uint32_t modelVersion = 11) {
        ServerConfig config;
        config.controller.modelVersion = modelVersion;
        config.controller.users = {{kUser, kPassword, kRole}};
        std::string error;
        server = Server::Start(config, error);
        ASSERT_TRUE(server) << error;
    }

    // Returns null after a recorded but non-fatal failure, since a function with a return value
    // can't use ASSERT_TRUE. Callers therefore assert on the pointer before using it.
    std::unique_ptr<TestClient> Connect() {
        std::string error;
        auto client = TestClient::Connect(server->Address(), server->Port(), nullptr, error);
        EXPECT_TRUE(client) << error;
        return client;
    }

    // A connected client that has logged in, at the version agreed.
    std::unique_ptr<TestClient> LoggedIn(std::uint32_t& version) {
        auto client = Connect();
        // A failed step makes the next one be skipped: no client gives version 0, and version 0
        // leaves `access` empty, so the expectation below fails without a null pointer being used.
        // The client is returned even when the login was refused.
        version = client ? client->Handshake() : 0;
        auto access = version != 0 ? client->Login(kUser, kPassword, version) : std::nullopt;
        EXPECT_TRUE(access && access->result >= 0);
        return client;
    }

    // Null until StartServer. Tests that loop over controller versions reset it at the end of each
    // round, so one server has ended before the next starts.
    std::unique_ptr<Server> server;
};

TEST_F(ServerTest, HandshakeSettlesOnTheLowerVersion) {
    // The client offers 11 each time, so the three rounds cover a controller that is older, equal
    // and newer: the agreed versions are 10, 11 and 11.
    for (std::uint32_t controllerVersion : {10u, 11u, 12u}) {
        StartServer(controllerVersion);
        auto client = Connect();
        ASSERT_TRUE(client);
        Request first = MakeRequest(kSessionRequest, 1);
        first.signalType = kSignalFirstStep;
        first.session.emplace();
        first.session->modelVersion = 11;
        // No version is agreed yet, so the first step goes out in the fixed handshake version; the
        // second step is the first message to use the agreed one.
        ASSERT_TRUE(client->Send(first, kHandshakeVersion));
        auto reply = client->Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->responseType, kSessionReply);
        EXPECT_EQ(reply->responseId, 1u);
        // The controller states its own version here, not the lower of the two. Working out the
        // minimum is left to the client, which sends it back in the second step.
        EXPECT_EQ(reply->modelVersion, controllerVersion);

        const std::uint32_t agreed = std::min(11u, controllerVersion);
        Request second = first;
        second.signalType = kSignalSecondStep;
        second.requestId = 2;
        second.session->modelVersion = agreed;
        ASSERT_TRUE(client->Send(second, agreed));
        reply = client->Read();
        ASSERT_TRUE(reply);
        EXPECT_GE(reply->result, 0);
        EXPECT_EQ(reply->serverSessionId, "SIM1");
        EXPECT_EQ(reply->family, "Q7");
        EXPECT_EQ(reply->texts.size(), 3u);

        Request heartbeat = MakeRequest(kHeartbeatRequest, 0);
        ASSERT_TRUE(client->Send(heartbeat, agreed));
        // No reply is read after the heartbeat, so nothing else shows that it has arrived. Reading
        // requests[2] before the third record exists would run past the end of the list.
        ASSERT_TRUE(server->WaitForRequests([](const auto& requests) { return requests.size() == 3; }, 5s));
        auto requests = server->Requests();
        EXPECT_EQ(requests[0].version, kHandshakeVersion);
        EXPECT_EQ(requests[1].version, agreed) << controllerVersion;
        EXPECT_EQ(requests[1].request.session->modelVersion, agreed);
        EXPECT_EQ(requests[2].raw, EncodeRequest(heartbeat, agreed));
        // The size shows which layout was used: controllers 11 and 12 both agree on 11 and give 24
        // bytes, controller 10 gives 16.
        EXPECT_EQ(requests[2].raw.size(), agreed >= 11 ? 24u : 16u);
        server.reset();
    }
}

TEST_F(ServerTest, AccessChecksTheAnswerToItsChallenge) {
    StartServer();
    struct Case {
        const char* user;
        const char* password;
        bool accepted;
    };
    // One accepted pair, then a wrong password for a known user, then an unknown user with a valid
    // password. Each case has its own connection, so an accepted login can't carry over to the
    // next one.
    for (const Case& c :
         {Case{kUser, kPassword, true}, Case{kUser, "wrong", false}, Case{"nobody", kPassword, false}}) {
        auto client = Connect();
        ASSERT_TRUE(client);
        const std::uint32_t version = client->Handshake();
        ASSERT_EQ(version, 11u);
        auto reply = client->Login(c.user, c.password, version);
        ASSERT_TRUE(reply) << c.user;
        EXPECT_EQ(reply->responseType, kAccessReply);
        EXPECT_EQ(reply->result >= 0, c.accepted) << c.user << "/" << c.password;
        EXPECT_EQ(reply->role, c.accepted ? kRole : 0u);

        // Without an accepted access the controller refuses to be read.
        ASSERT_TRUE(client->Send(Read(client->NextId(), "V", {"a"}), version));
        // The first reply is already the closing one, marked by the second-step signal: "a" was
        // never written on this server, so even the accepted session gets no value reply before
        // it.
        reply = client->Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->signalType, kSignalSecondStep);
        EXPECT_EQ(reply->result < 0, !c.accepted);
    }
}

TEST_F(ServerTest, AnswerWithoutChallengeIsRefused) {
    StartServer();
    auto client = Connect();
    ASSERT_TRUE(client);
    const std::uint32_t version = client->Handshake();
    // Leaves out the first access step, so this connection has been given no challenge. User and
    // password are the accepted ones, which leaves the missing challenge as the ground for the
    // refusal.
    Request answer = MakeRequest(kAccessRequest, client->NextId());
    answer.signalType = kSignalSecondStep;
    answer.userName = kUser;
    answer.response = AccessAnswer(kPassword, 0);
    ASSERT_TRUE(client->Send(answer, version));
    auto reply = client->Read();
    ASSERT_TRUE(reply);
    EXPECT_LT(reply->result, 0);
}

TEST_F(ServerTest, WrittenValuesAreReadBackInRequestOrder) {
    StartServer();
    std::uint32_t version = 0;
    auto client = LoggedIn(version);
    ASSERT_TRUE(client);
    for (const auto& [name, value] : {std::pair{"a", 1}, std::pair{"b", 2}}) {
        ASSERT_TRUE(
            client->Send(Write(client->NextId(), "V", name, {static_cast<std::uint8_t>(value), 0, 0, 0}), version));
        auto reply = client->Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->responseType, kSetAttributesReply);
        EXPECT_GE(reply->result, 0);
    }
    // Asks for "b" before "a", the reverse of the order of writing, with an unknown name between
    // them. The unknown name gets no reply of its own, so two value replies and the closing one
    // make three.
    ASSERT_TRUE(client->Send(Read(client->NextId(), "V", {"b", "missing", "a"}), version));
    std::vector<Reply> replies;
    // The second-step reply ends the answer. Without the break the loop would go on to wait for a
    // message that is not coming.
    while (auto reply = client->Read()) {
        replies.push_back(*reply);
        if (reply->signalType == kSignalSecondStep) {
            break;
        }
    }
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].attribute.attrName, "b");
    EXPECT_EQ(replies[0].attribute.value, (std::vector<std::uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(replies[0].attribute.dataType, "uint32_t");
    EXPECT_EQ(replies[1].attribute.attrName, "a");
    // Counts the values sent, not the names asked for: three names, two values. The closing reply
    // carries the same response id as the value replies before it.
    EXPECT_EQ(replies[2].count, 2u);
    EXPECT_EQ(replies[2].responseId, replies[0].responseId);
    EXPECT_EQ(server->Model().Stored("V", "a")->value, (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST_F(ServerTest, SubscribeRepliesInEachFormAndUnsubscribeEndsTheTopic) {
    struct Case {
        std::uint32_t controllerVersion;
        std::uint32_t mode;
        std::vector<std::string> types;
    };
    // The form depends on version and mode together. In mode 4, version 11 describes both names in
    // a single XML type, while version 10 gives one string per name that ends in its index, 0 for
    // "a" and 1 for "b". Mode 1 gives the strings without an index.
    const std::vector<Case> cases = {
        {11,
         4,
         {"XMLType",
          R"(<Types><Type><Struct name="Object"><M name="V.a" typeInfo="DINT" index="0"/>)"
          R"(<M name="V.b" typeInfo="DINT" index="1"/></Struct></Type></Types>)",
          "SampleType"}},
        {10, 4, {"int32_t:4:0", "int32_t:4:1"}},
        {11, 1, {"int32_t:4", "int32_t:4"}},
    };
    for (const Case& c : cases) {
        StartServer(c.controllerVersion);
        std::uint32_t version = 0;
        auto client = LoggedIn(version);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->Send(Subscribe(client->NextId(), c.mode), version));
        auto reply = client->Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->responseType, kSubscribeReply);
        EXPECT_EQ(reply->types, c.types) << c.controllerVersion << "/" << c.mode;
        EXPECT_EQ(server->Model().Subscriptions().count(reply->topicId), 1u);

        // Ends the same topic twice: the first request finds it and succeeds, the second gets a
        // negative result because the topic is gone.
        for (bool known : {true, false}) {
            Request unsubscribe = MakeRequest(kUnsubscribeRequest, client->NextId());
            unsubscribe.topicId = reply->topicId;
            ASSERT_TRUE(client->Send(unsubscribe, version));
            auto answer = client->Read();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->responseType, kUnsubscribeReply);
            EXPECT_EQ(answer->result >= 0, known);
        }
        server.reset();
    }
}

TEST_F(ServerTest, ScriptsChangeTheAnswers) {
    StartServer();
    std::uint32_t version = 0;
    auto client = LoggedIn(version);
    ASSERT_TRUE(client);
    // Two writes refused with a text, then a read whose final reply states a count that does not match.
    server->Script(
        {.requestType = kSetAttributesRequest, .times = 2, .result = -5, .texts = std::vector<std::string>{"no"}});
    // Set before the writes, yet untouched by them, because a script applies only to its own
    // request type.
    server->Script({.requestType = kGetAttributesRequest, .count = 7});
    // The script is used up after two writes, so rounds 0 and 1 are refused and round 2 gets the
    // normal answer, without texts.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(client->Send(Write(client->NextId(), "V", "a", {1, 0, 0, 0}), version));
        auto reply = client->Read();
        ASSERT_TRUE(reply);
        if (i < 2) {
            EXPECT_EQ(reply->result, -5);
            EXPECT_EQ(reply->texts, std::vector<std::string>{"no"});
        } else {
            EXPECT_GE(reply->result, 0);
            EXPECT_TRUE(reply->texts.empty());
        }
    }
    // The third write stored "a", so the first reply carries its value and the second is the
    // closing one. Its true count would be 1; the script makes it 7.
    ASSERT_TRUE(client->Send(Read(client->NextId(), "V", {"a"}), version));
    ASSERT_TRUE(client->Read());
    auto final = client->Read();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->count, 7u);
}

TEST_F(ServerTest, StrayAndForeignReplies) {
    StartServer();
    std::uint32_t version = 0;
    auto client = LoggedIn(version);
    ASSERT_TRUE(client);
    // Scripts for the same request type are used up in the order they were added: the first write
    // meets the stray id, the second the foreign class.
    server->Script({.requestType = kSetAttributesRequest, .strayResponseId = 0});
    server->Script({.requestType = kSetAttributesRequest, .replyClass = 100099});
    server->Script({.requestType = kHeartbeatRequest, .replyClass = kBaseReply});

    const std::uint32_t id = client->NextId();
    ASSERT_TRUE(client->Send(Write(id, "V", "a", {1, 0, 0, 0}), version));
    // The stray reply comes in addition to the real one and before it, so a client has to match
    // replies by id and not by arrival.
    auto stray = client->Read();
    auto real = client->Read();
    ASSERT_TRUE(stray && real);
    EXPECT_EQ(stray->responseId, 0u);
    EXPECT_EQ(real->responseId, id);
    EXPECT_EQ(real->responseType, kSetAttributesReply);

    ASSERT_TRUE(client->Send(Write(client->NextId(), "V", "a", {1, 0, 0, 0}), version));
    auto foreign = client->Read();
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->responseType, 100099u);

    ASSERT_TRUE(client->Send(MakeRequest(kHeartbeatRequest, 0), version));
    auto heartbeatAnswer = client->Read();
    ASSERT_TRUE(heartbeatAnswer);
    EXPECT_EQ(heartbeatAnswer->responseType, kBaseReply);
    EXPECT_EQ(heartbeatAnswer->responseId, 0u);
}

TEST_F(ServerTest, SilenceAndClosing) {
    StartServer();
    auto client = Connect();
    ASSERT_TRUE(client);
    const std::uint32_t version = client->Handshake();
    // Order matters: the first access request uses up the silent script, the second the closing
    // one.
    server->Script({.requestType = kAccessRequest, .silent = true});
    server->Script({.requestType = kAccessRequest, .close = true});
    Request access = MakeRequest(kAccessRequest, client->NextId());
    ASSERT_TRUE(client->Send(access, version));  // taken, not answered
    access.requestId = client->NextId();
    ASSERT_TRUE(client->Send(access, version));  // closes the connection
    std::uint8_t byte;
    EXPECT_EQ(client->ReadSome(&byte, 1), 0) << "a closed connection, not a reply";
    // Two handshake steps and two access requests make four; the unanswered one is recorded as
    // well.
    ASSERT_TRUE(server->WaitForRequests([](const auto& requests) { return requests.size() == 4; }, 5s));
    // A close that a script asked for does not count as a failure of the connection.
    EXPECT_TRUE(server->Failures().empty());
}

TEST_F(ServerTest, OneByteRecordsCarryTheSameReply) {
    StartServer();
    auto client = Connect();
    ASSERT_TRUE(client);
    // Switched on after the connection is made, so it has to take effect on one that is already
    // open.
    server->SetOneByteRecords(true);
    Request first = MakeRequest(kSessionRequest, 1);
    first.signalType = kSignalFirstStep;
    first.session.emplace();
    ASSERT_TRUE(client->Send(first, kHandshakeVersion));
    Reply expected;
    expected.responseType = kSessionReply;
    expected.result = ResultCodes::Success();
    expected.signalType = kSignalFirstStep;
    expected.responseId = 1;
    expected.modelVersion = 11;
    const std::vector<std::uint8_t> bytes = EncodeReply(expected);
    std::vector<std::uint8_t> received;
    std::uint8_t buffer[64];
    // The buffer has room for 64 bytes, so a result of 1 comes from the record's size and not from
    // a limit on the reading side.
    while (received.size() < bytes.size()) {
        ASSERT_EQ(client->ReadSome(buffer, sizeof buffer), 1) << "each TLS record holds one byte";
        received.push_back(buffer[0]);
    }
    EXPECT_EQ(received, bytes);
}

TEST_F(ServerTest, MalformedRequestEndsOnlyItsConnection) {
    StartServer();
    auto bad = Connect();
    ASSERT_TRUE(bad);
    // The class comes first, low byte first: 0xE7 + 0x03 * 256 = 231 + 768 = 999.
    ASSERT_TRUE(bad->SendBytes({0xE7, 0x03, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));  // request class 999
    // The failure is recorded on the server's side at its own pace; without this wait
    // Failures()[0] could index an empty list.
    ASSERT_TRUE(server->WaitForFailures(1, 5s));
    EXPECT_NE(server->Failures()[0].find("unknown request class 999"), std::string::npos);
    std::uint8_t byte;
    EXPECT_EQ(bad->ReadSome(&byte, 1), 0);

    auto good = Connect();
    ASSERT_TRUE(good);
    EXPECT_EQ(good->Handshake(), 11u);
}

TEST_F(ServerTest, CloseConnectionsAndStopEndEveryConnection) {
    StartServer();
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first && second);
    // Only the first client does the handshake, so CloseConnections has to end a connection in
    // either state.
    ASSERT_EQ(first->Handshake(), 11u);
    EXPECT_EQ(server->OpenConnections(), 2);
    server->CloseConnections();
    std::uint8_t byte;
    EXPECT_EQ(first->ReadSome(&byte, 1), 0);
    EXPECT_EQ(second->ReadSome(&byte, 1), 0);

    auto third = Connect();
    ASSERT_TRUE(third);
    // Counts connections since the start, closed ones included: three accepted, though only the
    // third is still open.
    EXPECT_EQ(server->AcceptedConnections(), 3);
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "a stop that waits for the client would never end";
    // CloseConnections gave an orderly end, read as 0. After Stop a negative result is accepted
    // too.
    EXPECT_LE(third->ReadSome(&byte, 1), 0) << "ended, without a close notice";
}

// A session that closes without unsubscribing ends its topics, in every mode; another session's stay.
TEST_F(ServerTest, ClosedSessionEndsItsSubscriptions) {
    StartServer();
    std::uint32_t version = 0;
    auto closing = LoggedIn(version);
    // Overwrites `version` with the same value, since both clients negotiate with the same server.
    auto staying = LoggedIn(version);
    ASSERT_TRUE(closing && staying);
    for (std::uint32_t mode : {1u, 4u}) {
        ASSERT_TRUE(closing->Send(Subscribe(closing->NextId(), mode), version));
        ASSERT_TRUE(closing->Read());
    }
    ASSERT_TRUE(staying->Send(Subscribe(staying->NextId(), 1), version));
    auto kept = staying->Read();
    ASSERT_TRUE(kept);
    ASSERT_EQ(server->Model().Subscriptions().size(), 3u);
    // Destroying the client closes its connection. The server notices this in its own time, so the
    // count is polled until it falls from 3 to 1.
    closing.reset();
    EXPECT_TRUE(Varnix::Testing::WaitUntil([&] { return server->Model().Subscriptions().size() == 1; }, 10s));
    EXPECT_EQ(server->Model().Subscriptions().count(kept->topicId), 1u);
}

// A reply larger than both sides' socket buffers leaves the server in its write.
TEST_F(ServerTest, StopEndsAReplyThatTheClientNeverReads) {
    StartServer();
    std::string error;
    // A 64 KiB receive buffer keeps the client's side from taking in much of the reply, so the
    // server's write can't finish.
    auto client = TestClient::Connect(server->Address(), server->Port(), nullptr, error, {.receiveBuffer = 64 << 10});
    ASSERT_TRUE(client) << error;
    const std::uint32_t version = client->Handshake();
    ASSERT_TRUE(client->Login(kUser, kPassword, version));
    ASSERT_TRUE(client->Send(Write(client->NextId(), "V", "big", std::vector<std::uint8_t>(3u << 20, 0x5A)), version));
    ASSERT_TRUE(client->Read());
    ASSERT_TRUE(client->Send(Read(client->NextId(), "V", {"big", "big"}), version));  // 6 MiB, never read
    // Two handshake steps, two login steps, the write and the read make six, so the server has
    // taken the read before Stop is called.
    ASSERT_TRUE(server->WaitForRequests([](const auto& requests) { return requests.size() == 6; }, 5s));
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "a stop that waits for the client would never end";
}

}  // namespace
}  // namespace Varnix::ControllerSim
