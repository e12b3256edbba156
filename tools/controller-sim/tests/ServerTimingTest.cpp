// The simulator's deliberate waits, against the clock.
#include <gtest/gtest.h>

#include "controller_sim/Server.h"
#include "controller_sim/TestClient.h"

namespace Varnix::ControllerSim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Uses the default configuration, as these tests never log in. A failed start is recorded, but the
// null pointer is still returned.
std::unique_ptr<Server> StartServer() {
    std::string error;
    auto server = Server::Start({}, error);
    EXPECT_TRUE(server) << error;
    return server;
}

// The smallest request that gets an answer without any earlier step.
Request FirstSessionStep() {
    Request request;
    request.requestType = kSessionRequest;
    request.signalType = kSignalFirstStep;
    request.requestId = 1;
    request.session.emplace();
    return request;
}

TEST(ServerTimingTest, DelayedAnswerArrivesAfterTheDelay) {
    auto server = StartServer();
    std::string error;
    auto client = TestClient::Connect(server->Address(), server->Port(), nullptr, error);
    ASSERT_TRUE(client) << error;
    server->Script({.requestType = kSessionRequest, .delay = 300ms});
    // Taken before the send, so the whole delay falls inside the measured span. Only a lower bound
    // is checked, because a busy machine can add any amount.
    const auto start = Clock::now();
    ASSERT_TRUE(client->Send(FirstSessionStep(), kHandshakeVersion));
    ASSERT_TRUE(client->Read());
    EXPECT_GE(Clock::now() - start, 300ms);
}

TEST(ServerTimingTest, StopEndsALongDelayAtOnce) {
    auto server = StartServer();
    std::string error;
    auto client = TestClient::Connect(server->Address(), server->Port(), nullptr, error);
    ASSERT_TRUE(client) << error;
    server->Script({.requestType = kSessionRequest, .delay = std::chrono::hours(1)});
    ASSERT_TRUE(client->Send(FirstSessionStep(), kHandshakeVersion));
    // Without this wait, Stop could run before the server had taken the request, and the long
    // delay would never be put to the test.
    ASSERT_TRUE(server->WaitForRequests([](const auto& requests) { return !requests.empty(); }, 5s));
    const auto start = Clock::now();
    server->Stop();
    EXPECT_LT(Clock::now() - start, 20s) << "a stop that waits out the delay would take an hour";
}

TEST(ServerTimingTest, StalledHandshakeEndsWithTheClientsTimeout) {
    auto server = StartServer();
    // Must come before Connect, which performs the handshake itself.
    server->SetStallHandshakes(true);
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(TestClient::Connect(server->Address(), server->Port(), nullptr, error, {.readTimeout = 300ms}));
    const auto waited = Clock::now() - start;
    // Allows the 300 ms timeout to end up to 10 ms early; the upper bound shows that it was this
    // timeout that ended the wait.
    EXPECT_GE(waited, 290ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(server->OpenConnections(), 1) << "the connection stays open, silent";
}

}  // namespace
}  // namespace Varnix::ControllerSim
