/*
 * Runs Connect against simulated controllers and checks its visible effects: the login, the
 * subscriptions in their order, the change calls made before it returns, and the version text. The
 * failure tests refuse the login, the state read or the connection itself, then look at the result
 * code, the closed connection, the names left in the registry and the log. Each test starts its
 * own server and creates its sessions after it.
 */
#include <unistd.h>

#include <algorithm>

#include "ExternalFixture.h"
#include "service/SessionTiming.h"
#include "testsupport/Listeners.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedSetting.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr const char* kSdk = "2.00.00.2604.4.202605061443";

class ConnectSequence : public ExternalSessionTest {};

// Drops the one subscription that the expected lists leave out; the rest keep their order, which
// the comparison depends on.
std::vector<std::string> WithoutSessionOwn(std::vector<std::string> names) {
    names.erase(std::remove(names.begin(), names.end(), "902.DisconnectReason"), names.end());
    return names;
}

// Holds no session id, as that is known only once Connect has filled it in.
struct ChangeCall {
    std::vector<std::string> items;
    eSubChangeState reason;
};

// 630.RedunInfo is expected only when the caller asks for redundancy and the controller's SKU is a
// redundant one: Q7-H1 with the option has it, Q7-H1 without it and Q7-1500 with it do not. The
// alive flag is expected for Q8-R but not for Q8-1500, even though both are family Q8.
TEST_F(ConnectSequence, FollowsWhatTheControllerReports) {
    // With these texts the case expects no 617.ExeState subscription, hence no Run call, and a
    // version that ends after the underscore.
    const std::vector<std::string> twoTexts = {"{}", R"({"projectVersion":"2.1"})"};
    const struct {
        const char* what;
        const char* family;
        const char* hwsku;
        // Left empty, the simulator keeps its default session texts.
        std::optional<std::vector<std::string>> texts;
        // What the caller states in ConnectInfo; it may differ from the SKU that the controller
        // reports.
        const char* callerSku;
        bool redundancy;
        // Serves twice: it switches the controller's user management on or off, and says whether
        // an access request must have been seen.
        bool login;
        std::vector<std::string> subscribed;
        std::vector<ChangeCall> calls;
        // Follows the SDK version. Family and SKU are joined without a separator, so Q7 and
        // Q7-1500 give "_Q7Q7-1500".
        const char* version;
    } cases[] = {
        {"plain controller",
         "Q7",
         "Q7-1500",
         {},
         "Q7-1500",
         true,
         true,
         {"902.SubscribeChangedTopics", "617.ExeState"},
         {{{"Run"}, PLCState}},
         "_Q7Q7-1500-SIM0001-1.0.0_1.0.0"},
        {"simulator",
         "Q7",
         "Q7-1500",
         {},
         "PLCSIM",
         false,
         false,
         {"902.SubscribeChangedTopics", "617.ExeState"},
         {{{"Run"}, PLCState}},
         "_Q7Q7-1500-SIM0001-1.0.0_1.0.0"},
        {"simulator spelled otherwise",
         "Q7",
         "Q7-1500",
         {},
         "plcsim",
         false,
         true,
         {"902.SubscribeChangedTopics", "617.ExeState"},
         {{{"Run"}, PLCState}},
         "_Q7Q7-1500-SIM0001-1.0.0_1.0.0"},
        {"redundant pair",
         "Q7",
         "Q7-H1",
         {},
         "x",
         true,
         true,
         {"902.SubscribeChangedTopics", "617.ExeState", "630.RedunInfo"},
         {{{"Run"}, PLCState}, {{"Backup"}, Redundancy}},
         "_Q7Q7-H1-SIM0001-1.0.0_1.0.0"},
        {"redundant pair, not followed",
         "Q7",
         "Q7-H1",
         {},
         "x",
         false,
         true,
         {"902.SubscribeChangedTopics", "617.ExeState"},
         {{{"Run"}, PLCState}},
         "_Q7Q7-H1-SIM0001-1.0.0_1.0.0"},
        {"no project version",
         "Q7",
         "Q7-R2",
         twoTexts,
         "x",
         true,
         true,
         {"902.SubscribeChangedTopics", "630.RedunInfo"},
         {{{"Backup"}, Redundancy}},
         "_Q7Q7-R2-SIM0001_"},
        {"alive flag",
         "Q8",
         "Q8-R",
         {},
         "x",
         false,
         true,
         {"902.SubscribeChangedTopics", "617.ExeState", "ServerSessionContainer.PLCAliveFlag"},
         {{{"Run"}, PLCState}},
         "_Q8Q8-R-SIM0001-1.0.0_1.0.0"},
        {"family Q8 without a redundant SKU",
         "Q8",
         "Q8-1500",
         {},
         "x",
         true,
         true,
         {"902.SubscribeChangedTopics", "617.ExeState"},
         {{{"Run"}, PLCState}},
         "_Q8Q8-1500-SIM0001-1.0.0_1.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::ControllerConfig controller;
        controller.family = c.family;
        controller.hwsku = c.hwsku;
        controller.userManagementActive = c.login;
        if (c.texts) {
            controller.sessionTexts = *c.texts;
        }
        auto server = StartController(controller);
        ASSERT_NE(server, nullptr);
        ChangeLog changes;  // outlives the session, whose readers call it
        SessionPtr session = NewSession(*server);
        ConnectInfo info = Info(c.callerSku);
        ASSERT_GT(session->Connect(info, changes.Callback(), Option(c.redundancy)), 0);

        EXPECT_FALSE(info.SessionId.empty());
        // Comparing the two truth values also catches a login sent to a controller without user
        // management.
        EXPECT_EQ(RequestCount(*server, Sim::kAccessRequest) > 0, c.login);
        EXPECT_EQ(WithoutSessionOwn(Subscribed(*server)), c.subscribed);
        // The present state and role arrive before Connect returns.
        const auto calls = changes.Calls();
        // Stops here on a wrong count, since the loop below indexes both lists.
        ASSERT_EQ(calls.size(), c.calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].sessionId, info.SessionId);
            EXPECT_EQ(calls[i].items, c.calls[i].items);
            EXPECT_EQ(calls[i].reason, c.calls[i].reason);
        }
        EXPECT_EQ(session->GetVersion(), kSdk + std::string(c.version));
    }
}

TEST_F(ConnectSequence, ARefusedLoginClosesTheSession) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    SessionPtr session = NewSession(*server);
    ConnectInfo info = Info("Q7-1500", "wrong");
    const std::int64_t code = session->Connect(info, {}, Option());
    EXPECT_LT(code, 0);
    EXPECT_NE(session->GetErrorDesc(code).find("SER:"), std::string::npos);
    // The login comes before any subscription, so a refusal leaves none behind.
    EXPECT_TRUE(Subscribed(*server).empty());
    // The server notices the closing on its own side a little later, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }, 5s));
    EXPECT_EQ(EntriesOfSession(RegistryMaps().SubChangeSessionMap, info.SessionId), 0u);
}

// Only the digest of the password reaches the controller, which checks the answer built from it.
TEST_F(ConnectSequence, TheLoginAnswerIsBuiltFromThePasswordDigest) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    SessionPtr session = NewSession(*server);
    ConnectInfo info = Info();
    ASSERT_GT(session->Connect(info, {}, Option()), 0);
    for (const auto& recorded : server->Requests()) {
        const std::string raw(recorded.raw.begin(), recorded.raw.end());
        // Searches the raw bytes of every request, whichever field the password might appear in.
        EXPECT_EQ(raw.find(kPassword), std::string::npos);
    }
}

TEST_F(ConnectSequence, AFailedReadOfTheStateDisconnects) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    // Scripted before Connect, because the attribute read it refuses is part of that call.
    Sim::ScriptedAnswer refuse;
    refuse.requestType = Sim::kGetAttributesRequest;
    refuse.result = Sim::ResultCodes::Error(Sim::ResultCodes::kAttributeNameError);
    server->Script(refuse);
    SessionPtr session = NewSession(*server);
    ConnectInfo info = Info();
    EXPECT_LT(session->Connect(info, {}, Option()), 0);
    EXPECT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }, 5s));
    // The change-topic name stays until the caller disconnects or destroys the object.
    EXPECT_EQ(EntriesOfSession(RegistryMaps().SubChangeSessionMap, info.SessionId), 1u);
    // Destroying the object is what releases the name; the failed Connect has closed only the
    // connection.
    session.reset();
    EXPECT_EQ(EntriesOfSession(RegistryMaps().SubChangeSessionMap, info.SessionId), 0u);
}

// A refused certificate, a closed port and a handshake that times out all give TCPConnectError; the library's log
// says which it was.
TEST_F(ConnectSequence, AFailedConnectNamesItsReasonInTheLog) {
    constexpr unsigned kErrorLevel = 4;
    // Starts from the timing in force and shortens just the handshake, so the stalled case ends
    // after about a second. It has to be set before the sessions connect.
    Service::SessionTiming shortHandshake = Service::SessionTimingSetting().Get();
    shortHandshake.handshakeDeadline = 1s;
    const Varnix::Testing::ScopedSetting timing(Service::SessionTimingSetting(), shortHandshake);
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    std::uint16_t closedPort = 0;
    // Listening once yields a port number, and closing the socket leaves nobody there to accept.
    ASSERT_EQ(close(Varnix::Testing::ListenOnLoopback(1, closedPort)), 0);
    // Kept because the first case overwrites the environment variable; each round sets it again.
    const std::string pin = server->Fingerprint();

    const struct {
        const char* what;
        std::function<void()> prepare;
        std::uint16_t port;
        const char* reason;
    } cases[] = {
        {"a certificate that is not the pinned one",
         [] { setenv("ZV_TLS_PIN_SHA256", std::string(64, '0').c_str(), 1); }, server->Port(), "Certificate refused"},
        {"a closed port", [] {}, closedPort, "Connection refused!"},
        {"a handshake that times out", [&] { server->SetStallHandshakes(true); }, server->Port(), "time-out"},
    };
    // The order matters: stalled handshakes are not switched off again, so that case has to be the
    // last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("ZV_TLS_PIN_SHA256", pin.c_str(), 1);
        // Runs after the pin is restored, or the wrong pin of the first case would be undone.
        c.prepare();
        Varnix::Testing::LogCapture logs;
        logs.Configure(1, kErrorLevel);
        SessionPtr session(SessionExternalService::CreateSessionExternal());
        // Only the session port varies by case; the DDS port stays the server's.
        ASSERT_GT(session->SetPort(c.port, server->Dds()->Port()), 0);
        ConnectInfo info = Info();
        const std::int64_t code = session->Connect(info, {}, Option());
        // The code is the same for all three, so the captured log is what tells them apart.
        EXPECT_NE(session->GetErrorDesc(code).find("SER:TCPConnectError"), std::string::npos);
        EXPECT_NE(logs.Take().find(c.reason), std::string::npos);
    }
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
