// The monitor thread's heartbeats and loss reports, and the connect's wait for an answer, on shortened timing.
#include <gtest/gtest.h>

#include <chrono>

#include "SessionFixture.h"
#include "common/SteadyClock.h"
#include "net/TestHook.h"
#include "service/SessionTiming.h"
#include "testsupport/Listeners.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::PF::Service {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using Varnix::Testing::HoldsFor;
using Varnix::Testing::WaitUntil;
namespace Net = Varnix::Platform::Net;

// The values depend on each other: the period must stay well below the idle time, or a due
// heartbeat would be noticed late, and the connect wait must stay far below the 10 s bound the
// last test checks.
constexpr auto kMonitorPeriod = 50ms;
constexpr auto kHeartbeatIdle = 400ms;
constexpr auto kConnectWait = 500ms;

// Starts from the current setting and overrides three fields, so the rest of the timing keeps its
// values.
SessionTiming Shortened() {
    SessionTiming timing = SessionTimingSetting().Get();
    timing.monitorPeriod = kMonitorPeriod;
    timing.heartbeatIdle = kHeartbeatIdle;
    timing.connectWait = kConnectWait;
    return timing;
}

class SessionMonitor : public SessionTest {
protected:
    // A fixture member is built before the test body runs, so the sessions created there already
    // find the shortened timing.
    Varnix::Testing::ScopedSetting<Utility::Tunable<SessionTiming>> timing{SessionTimingSetting(), Shortened()};
};

// Lays the words out least significant byte first, as the expected wire form: 928 is 0x3A0 and
// becomes A0 03 00 00.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    return bytes;
}

TEST_F(SessionMonitor, IdleSessionsSendHeartbeatsWrittenForTheSettledVersion) {
    auto ten = StartController(10);
    ASSERT_NE(ten, nullptr);
    SessionPtr sessionTen = ConnectedSession(*ten);
    const auto connectedTen = std::chrono::steady_clock::now();
    auto eleven = StartController(11);
    ASSERT_NE(eleven, nullptr);
    SessionPtr sessionEleven = ConnectedSession(*eleven);

    // Looks at the last request only, so the handshake before it does not matter. The 10 s is a
    // limit for slow machines, not the expected delay.
    auto heartbeat = [](const Sim::Server& server) {
        return server.WaitForRequests(
            [](const auto& requests) { return requests.back().request.requestType == Sim::kHeartbeatRequest; }, 10s);
    };
    ASSERT_TRUE(heartbeat(*ten));
    ASSERT_TRUE(heartbeat(*eleven));
    // The link counts as active from the end of the handshake, shortly before the connect returned: the first
    // heartbeat follows the idle time later.
    EXPECT_GE(ten->Requests().back().received - connectedTen, kHeartbeatIdle - 100ms);
    // The version settles the length: four words, 16 bytes, for version 10 and six words, 24
    // bytes, for version 11.
    EXPECT_EQ(ten->Requests().back().raw, Words({928, 1, 0, 0}));
    EXPECT_EQ(eleven->Requests().back().raw, Words({928, 1, 0, 0, 0, 0}));
    EXPECT_EQ(sessionTen->GetL4State(), Connected);
    EXPECT_EQ(sessionEleven->GetL4State(), Connected);
}

TEST_F(SessionMonitor, PeerClosingIsReportedOnceAndTheSessionReconnects) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    StateLog log;
    SessionPtr session = ConnectedSession(*server, &log);
    ASSERT_EQ(session->GetL4State(), Connected);

    server->CloseConnections();
    ASSERT_TRUE(log.WaitForCalls(1, 10s));
    // Four periods are 200 ms, time for the monitor to look at the closed link again and repeat a
    // report if it did not remember the first.
    EXPECT_TRUE(HoldsFor([&] { return log.Calls().size() == 1; }, 4 * kMonitorPeriod))
        << "further monitor periods report nothing more";
    const auto calls = log.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].state, DisConnected);
    EXPECT_EQ(calls[0].text, "");
    EXPECT_EQ(session->GetL4State(), DisConnected);

    ASSERT_GE(session->Connect(10).Msg, 0);
    EXPECT_EQ(session->GetL4State(), Connected);
    // Reconnecting the same session adds one call. It carries NotConnected although the session
    // itself already stands at Connected.
    ASSERT_EQ(log.Calls().size(), 2u);
    EXPECT_EQ(log.Calls()[1].state, NotConnected);
}

TEST_F(SessionMonitor, LostLinkOfAWatchedSessionGoesToTheWatchdog) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    StateLog log;
    SessionPtr session = ConnectedSession(*server, &log);
    ASSERT_EQ(session->GetL4State(), Connected);
    // From here a lost link no longer goes to the state callback: the monitor backdates the last
    // sample time instead, which the end of the test checks.
    session->SetAliveWatchdog();

    const std::int64_t failed = Utility::SteadyNowNs();
    // The session has no request under way, so its next send is the monitor's heartbeat, due once
    // the link has been idle for 400 ms.
    Net::TestHook::FailNext(Net::TestHook::Operation::Send, EPIPE);
    // The monitor stores the state before it dates the stamp: wait for both.
    EXPECT_TRUE(
        WaitUntil([&] { return session->GetL4State() != Connected && session->LastSampleTime().load() != 0; }, 10s));
    const std::int64_t noticed = Utility::SteadyNowNs();
    Net::TestHook::Clear();
    EXPECT_EQ(session->GetL4State(), DisConnected);
    // The last sample is dated a second before the loss, so that the watchdog finds it expired.
    constexpr std::int64_t kSecond = 1'000'000'000;
    // The loss happened between the two clock readings, so the stamp must lie between them,
    // shifted by one second: readings of 5.0 s and 5.4 s allow 4.0 s to 4.4 s.
    const std::int64_t lastSample = session->LastSampleTime().load();
    EXPECT_GE(lastSample, failed - kSecond);
    EXPECT_LE(lastSample, noticed - kSecond);
    EXPECT_TRUE(log.Calls().empty());
}

// A controller address whose listener never answers: the connect gives up after its wait.
TEST_F(SessionMonitor, ConnectToAListenerThatNeverAnswersGivesUp) {
    Varnix::Testing::FullListener listener;
    ASSERT_NE(listener.Port(), 0);
    SessionPtr session = NewSession(listener.Port());
    const auto start = std::chrono::steady_clock::now();
    const ESReturnInfo result = session->Connect(10);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ErrorCodeOf(result.Msg), 21u);  // TCPConnectError
    EXPECT_EQ(session->GetL4State(), NotConnected);
    // The lower bound tells a wait that ran out from a connection refused at once.
    EXPECT_GE(waited, kConnectWait);
    EXPECT_LT(waited, 10s) << "the product's own wait";
}

}  // namespace
}  // namespace Varnix::PF::Service
