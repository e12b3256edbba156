/*
 * Runs sessions through connecting, refusal, disconnecting and state reporting, mostly against a
 * simulated controller on loopback. A connect is two requests, the first and second handshake
 * step, and many tests work by changing what the controller does with the second. Results are
 * judged by sign, subsystem and code, and then compared with the session's L4 state and with what
 * the controller recorded. State callbacks go to a StateLog, which has to outlive the session
 * reporting to it.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "SessionFixture.h"
#include "service/SessionTiming.h"
#include "testsupport/Certificates.h"
#include "testsupport/TempDir.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/ThreadState.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::PF::Service {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using Varnix::Testing::CurrentThreadId;
using Varnix::Testing::WaitsOnSocket;
using Varnix::Testing::WaitUntil;

// Subsystem numbers that GetSubsystem is expected to return for the refusals below.
constexpr std::uint32_t kSER = 1;
constexpr std::uint32_t kSEDE = 8;

TEST(SessionBaseService, CreateAndDestroy) {
    // Without an address no session is made; the accepted data below differs only in having one.
    SessionData empty;
    EXPECT_EQ(SessionBaseService::CreateSessionBase(empty), nullptr);

    SessionData data;
    data.Address = "127.0.0.1";
    SessionBase* session = SessionBaseService::CreateSessionBase(data);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetSubscribeAddress().ipPort, "127.0.0.1:60001");
    EXPECT_EQ(session->GetTimeOutData().requestTimeOut, 600);
    EXPECT_EQ(session->GetTimeOutData().setAttributesTimeOut, 600);
    EXPECT_EQ(session->GetL4State(), NotConnected);
    EXPECT_FALSE(session->GetSessionState());
    // The first argument becomes the session's port. The subscribe address keeps the 60001 it had
    // before the call.
    session->SetPort(60000, 60002);
    EXPECT_EQ(session->GetSessionData().Port, 60000);
    EXPECT_EQ(session->GetSubscribeAddress().ipPort, "127.0.0.1:60001");

    // Sessions share one subscription driver, so destroying this one must leave the first session
    // usable.
    SessionBase* other = SessionBaseService::CreateSessionBase(data);
    EXPECT_EQ(other->GetClientSubDriver(), session->GetClientSubDriver());
    SessionBaseService::DestroySessionBase(other);

    EXPECT_GE(SessionBaseService::DestroySessionBase(session).Msg, 0);
    // Destroying nulls the caller's pointer, so the repeated call sees null and answers with an
    // error instead of touching a freed session.
    EXPECT_EQ(session, nullptr);
    const ESReturnInfo again = SessionBaseService::DestroySessionBase(session);
    EXPECT_LT(again.Msg, 0);
    EXPECT_EQ(ErrorCodeOf(again.Msg), 4u);  // InputDataError
}

// Both handshake steps against controllers of each version: the session settles on the lower one and
// writes every message after the first reply for it.
struct HandshakeCase {
    const char* name;
    std::uint32_t controllerVersion;
    std::uint32_t callerVersion;
    std::uint32_t settledVersion;
    bool versionChanged;  // the result is the warning ModelVersionChanged
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class SessionHandshake : public SessionTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(SessionHandshake, SettlesOnTheLowerModelVersion) {
    const HandshakeCase& c = GetParam();
    auto server = StartController(c.controllerVersion);
    ASSERT_NE(server, nullptr);
    SessionPtr session = NewSession(server->Port(), c.callerVersion);
    const ESReturnInfo result = session->Connect(10);
    ASSERT_GE(result.Msg, 0) << result.Msg;
    EXPECT_EQ(session->GetL4State(), Connected);
    EXPECT_EQ(session->GetSessionData().ModelVersion, c.settledVersion);
    // The warning still counts as success, as the result was checked to be at least 0 above. It
    // tells the caller that the settled version is not the one it passed: 11 became 10, or an
    // unset 0 became 11. Against a controller of version 12 the caller's 11 stands and no warning
    // comes.
    EXPECT_EQ(GetErrorClass(result.Msg) == 4 && ErrorCodeOf(result.Msg) == 55, c.versionChanged);
    EXPECT_FALSE(session->GetSessionData().ServerSessionId.empty());
    EXPECT_EQ(session->GetSubscribeAddress().sessionId, session->GetSessionData().ServerSessionId);
    EXPECT_EQ(session->GetSubscribeAddress().ip, "127.0.0.1");
    EXPECT_EQ(session->GetSessionData().Family, server->Model().Config().family);

    const auto requests = RequestsOfType(*server, Sim::kSessionRequest);
    // Exactly one request for each handshake step; a retry would make the count larger.
    ASSERT_EQ(requests.size(), 2u);
    // The first step goes out as version 1 because nothing is settled yet. Its body offers 11 in
    // every case, even when the caller left the version at 0 or the controller speaks 10.
    EXPECT_EQ(requests[0].version, 1u);
    EXPECT_EQ(requests[0].request.signalType, Sim::kSignalFirstStep);
    ASSERT_TRUE(requests[0].request.session.has_value());
    EXPECT_EQ(requests[0].request.session->modelVersion, 11u);
    EXPECT_EQ(requests[0].request.session->address, "127.0.0.1");
    EXPECT_EQ(requests[1].version, c.settledVersion);
    EXPECT_EQ(requests[1].request.signalType, Sim::kSignalSecondStep);
    EXPECT_EQ(requests[1].request.requestId, requests[0].request.requestId + 1);
    // The request domain depends on the settled version: 1 from version 11 on, 0 for version 10.
    EXPECT_EQ(requests[1].request.requestDomain, c.settledVersion >= 11 ? 1u : 0u);

    // Connecting again is refused without harming the live link: the state stays Connected and the
    // controller has still accepted only one connection.
    EXPECT_EQ(ErrorCodeOf(session->Connect(10).Msg), 20u);  // ConnectRepeat
    EXPECT_EQ(session->GetL4State(), Connected);
    EXPECT_EQ(server->AcceptedConnections(), 1);
}

// The last argument turns each case's name into the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, SessionHandshake,
                         ::testing::Values(HandshakeCase{"ControllerTen", 10, 11, 10, true},
                                           HandshakeCase{"ControllerEleven", 11, 11, 11, false},
                                           HandshakeCase{"ControllerTwelve", 12, 11, 11, false},
                                           HandshakeCase{"CallerUnsetSpeaksEleven", 11, 0, 11, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SessionTest, ConnectRefusals) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    // Version 12 is turned down before dialling, as the controller's count of accepted connections
    // shows.
    SessionPtr tooNew = NewSession(server->Port(), 12);
    EXPECT_EQ(ErrorCodeOf(tooNew->Connect(10).Msg), 118u);  // ModelVersionError
    EXPECT_EQ(tooNew->GetL4State(), NotConnected);
    EXPECT_EQ(server->AcceptedConnections(), 0);

    // The port is read while the server still exists. Once the server is gone nothing listens
    // there, and the connect fails at the TCP level.
    const std::uint16_t closedPort = server->Port();
    server.reset();
    SessionPtr closed = NewSession(closedPort);
    const ESReturnInfo result = closed->Connect(10);
    EXPECT_EQ(GetSubsystem(result.Msg), kSER);
    EXPECT_EQ(ErrorCodeOf(result.Msg), 21u);  // TCPConnectError
    EXPECT_EQ(closed->GetL4State(), NotConnected);
}

// Whom the session trusts: a self-signed controller only by its pinned fingerprint, a CA-signed one by
// its CA and the dialled address.
TEST_F(SessionTest, ControllerCertificateIsVerified) {
    // The server certificate is issued for the address NewSession dials; the CA-signed case needs
    // that match as well as the CA file.
    auto pki = Varnix::Testing::TestPki::Make({"IP:127.0.0.1"});
    Varnix::Testing::TempDir dir;
    Sim::ServerConfig signedConfig;
    signedConfig.certificateFile = dir.Write("server.pem", Varnix::Testing::ToPem(pki.server.get())).string();
    signedConfig.keyFile = dir.Write("server.key", Varnix::Testing::ToPem(pki.serverKey.get())).string();
    const std::string caFile = dir.Write("ca.pem", Varnix::Testing::ToPem(pki.ca.get())).string();

    auto selfSigned = StartController();
    auto caSigned = StartController(11, signedConfig);
    ASSERT_NE(selfSigned, nullptr);
    ASSERT_NE(caSigned, nullptr);

    struct Case {
        const char* name;
        const Sim::Server& server;
        std::string pin;
        std::string ca;
        bool accepted;
    };
    const Case cases[] = {
        {"untrusted self-signed", *selfSigned, "", "", false},
        {"pinned self-signed", *selfSigned, selfSigned->Fingerprint(), "", true},
        {"pin of another certificate", *selfSigned, caSigned->Fingerprint(), "", false},
        {"CA-signed with its CA", *caSigned, "", caFile, true},
        {"self-signed against a CA", *selfSigned, "", caFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // StartController leaves the pin of the controller started last in the environment. Both
        // variables are cleared for each case so that only the table decides what is trusted.
        unsetenv("ZV_TLS_PIN_SHA256");
        unsetenv("ZV_TLS_CA_FILE");
        if (!c.pin.empty()) {
            setenv("ZV_TLS_PIN_SHA256", c.pin.c_str(), 1);
        }
        if (!c.ca.empty()) {
            setenv("ZV_TLS_CA_FILE", c.ca.c_str(), 1);
        }
        SessionPtr session = NewSession(c.server.Port());
        const ESReturnInfo result = session->Connect(10);
        if (c.accepted) {
            EXPECT_GE(result.Msg, 0);
            EXPECT_EQ(session->GetL4State(), Connected);
        } else {
            // A rejected certificate gives the same code as a refused TCP connection, so the code
            // alone does not tell them apart.
            EXPECT_EQ(ErrorCodeOf(result.Msg), 21u);  // TCPConnectError
            EXPECT_EQ(session->GetL4State(), NotConnected);
        }
    }
}

// How the session takes replies that are not the plain answer to its request.
struct ReplyCase {
    const char* name;
    Sim::ScriptedAnswer script;
    bool oneByteRecords;
    bool accepted;
    std::uint32_t subsystem;  // of the result when refused
    std::uint32_t code;
    // Connecting means the request was refused but the link is still up; DisConnected goes with a
    // closed link.
    eL4State stateAfter;
    // Also expects the text "close socket!" in the result, and its absence when false.
    bool linkClosed;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Names the second handshake step as the request to be scripted, so the first step gets its normal
// answer and the fault hits a half-finished handshake.
Sim::ScriptedAnswer SecondStep() {
    Sim::ScriptedAnswer script;
    script.requestType = Sim::kSessionRequest;
    script.signalType = Sim::kSignalSecondStep;
    return script;
}

// Takes the script by value and returns the changed copy, which lets a table row adjust one field
// within a single expression.
Sim::ScriptedAnswer With(Sim::ScriptedAnswer script, const std::function<void(Sim::ScriptedAnswer&)>& change) {
    change(script);
    return script;
}

class SessionReplies : public SessionTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SessionReplies, AreMatchedJudgedAndRecoveredFrom) {
    const ReplyCase& c = GetParam();
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    server->Script(c.script);
    server->SetOneByteRecords(c.oneByteRecords);
    StateLog log;  // outlives the session, whose destruction reports to it
    SessionPtr session = NewSession(server->Port());

    const ESReturnInfo result = session->Connect(10);
    if (c.accepted) {
        EXPECT_GE(result.Msg, 0) << result.Msg;
    } else {
        EXPECT_LT(result.Msg, 0);
        EXPECT_EQ(GetSubsystem(result.Msg), c.subsystem);
        EXPECT_EQ(ErrorCodeOf(result.Msg), c.code);
    }
    EXPECT_EQ(session->GetL4State(), c.stateAfter);
    EXPECT_EQ(HasText(result, "close socket!"), c.linkClosed);
    if (c.linkClosed) {
        // The controller notices a closed link a little later than the session does, so its count
        // is polled rather than read once.
        EXPECT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }, 5s));
    } else {
        EXPECT_EQ(server->OpenConnections(), 1);
    }

    // Whatever was left behind, the next connect gets a working link.
    if (c.accepted) {
        session->DisConnect();
    }
    server->ClearScripts();
    server->SetOneByteRecords(false);
    EXPECT_GE(session->Connect(10).Msg, 0);
    EXPECT_EQ(session->GetL4State(), Connected);
    EXPECT_TRUE(session->MonitorL4State(log.Callback()).Msg >= 0);
}

// What decides the fate of the link is whether the reply can be understood. An error result (32)
// or a known reply of the wrong class (102) fails the connect and leaves the link open. The
// unknown class 123456 fails in the other subsystem and closes it. A stray reply with id 0 matches
// no request and is skipped, so the connect still succeeds.
INSTANTIATE_TEST_SUITE_P(
    , SessionReplies,
    ::testing::Values(
        ReplyCase{"OneByteTlsRecords", {}, true, true, 0, 0, Connected, false},
        ReplyCase{"StrayReplyIsDropped", With(SecondStep(), [](auto& s) { s.strayResponseId = 0; }), false, true, 0, 0,
                  Connected, false},
        ReplyCase{"ControllerRefuses", With(SecondStep(), [](auto& s) { s.result = Sim::ResultCodes::Error(32); }),
                  false, false, kSER, 32, Connecting, false},
        ReplyCase{"ReplyOfAnotherClass", With(SecondStep(), [](auto& s) { s.replyClass = Sim::kSetAttributesReply; }),
                  false, false, kSER, 102, Connecting, false},
        ReplyCase{"UnknownReplyClassClosesTheLink", With(SecondStep(), [](auto& s) { s.replyClass = 123456; }), false,
                  false, kSEDE, 1, DisConnected, true},
        ReplyCase{"PeerClosesInsteadOfAnswering", With(SecondStep(), [](auto& s) { s.close = true; }), false, false,
                  kSER, 7, DisConnected, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(SessionTest, DisConnectDuringAReplyWaitReturnsPromptly) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    // With no answer to the second step, Connect stays in its reply wait until something else ends
    // it.
    server->Script(With(SecondStep(), [](auto& s) { s.silent = true; }));
    SessionPtr session = NewSession(server->Port());

    std::atomic<pid_t> connectingThread{0};
    auto connecting = std::async(std::launch::async, [&] {
        // Stored before Connect starts, so once two requests have been recorded the id is surely
        // set.
        connectingThread.store(CurrentThreadId());
        return session->Connect(10);
    });
    ASSERT_TRUE(server->WaitForRequests([](const auto& requests) { return requests.size() == 2; }, 10s));
    // The second request has gone: the connecting thread's next wait on its socket is the one for the reply.
    ASSERT_TRUE(WaitUntil([&] { return WaitsOnSocket(connectingThread.load()); }, 10s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_GE(session->DisConnect().Msg, 0);
    // The controller never answers, so a quick return shows that DisConnect ended the wait itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_EQ(connecting.wait_for(5s), std::future_status::ready);
    const ESReturnInfo result = connecting.get();
    EXPECT_EQ(ErrorCodeOf(result.Msg), 7u);  // SocketClosed
    // A link taken down by the session's own side ends as NotConnected, unlike the DisConnected
    // left when the peer closes it.
    EXPECT_EQ(session->GetL4State(), NotConnected);
}

// A session whose owner's call, with a request under way, is held until the test lets it go: a call DisConnect ends
// that does not return, as one held by the DDS engine or by a callback.
class HeldCallSession : public SessionBase {
public:
    // Opens a call and a request within it, and raises the flag only when both are under way, so a
    // test that sees the flag knows DisConnect has both to deal with. The 30-second limit keeps a
    // failed test from hanging for good.
    void HoldCall(const std::shared_future<void>& letGo) {
        const Call call(*this);
        BeginRequest();
        held = true;
        letGo.wait_for(30s);
        EndRequest();
    }
    // Set on the owner's thread and polled on the test's, hence atomic.
    std::atomic<bool> held{false};
};

// DisConnect from another thread, as the session's interface does it, while the call it ends does not return: one
// wait for that call and its request, after which the link goes down all the same.
TEST_F(SessionTest, DisConnectWaitsOnceForTheCallItEnds) {
    constexpr auto kWait = 1s;
    // Starts from the current timing and replaces only the wait for a call to end, so the bounds
    // checked below rest on a known value.
    SessionTiming timing = SessionTimingSetting().Get();
    timing.callEndWait = kWait;
    const Varnix::Testing::ScopedSetting scoped(SessionTimingSetting(), timing);
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    // The service creates plain SessionBase objects, so this subclass is built here and given by
    // hand the same data and ports as NewSession uses.
    HeldCallSession session;
    SessionData data;
    data.Type = static_cast<eObjectType>(901);
    data.Address = "127.0.0.1";
    data.ModelVersion = 11;
    data.Family = "Q7";
    ASSERT_TRUE(session.Init(data));
    session.SetPort(server->Port(), 60001);
    ASSERT_GE(session.Connect(10).Msg, 0);

    std::promise<void> letGo;
    std::thread owner([&, held = letGo.get_future().share()] { session.HoldCall(held); });
    // The outcome is kept and asserted only after the join. An ASSERT here would leave the
    // function with the thread still joinable, and its destructor would then end the whole
    // program.
    const bool held = WaitUntil([&] { return session.held.load(); }, 10s);
    const auto start = std::chrono::steady_clock::now();
    if (held) {
        session.EndCall();
        session.DisConnect();
    }
    // Taken before the held call is let go, so it covers only the time EndCall and DisConnect
    // spent waiting.
    const auto waited = std::chrono::steady_clock::now() - start;
    letGo.set_value();
    owner.join();
    ASSERT_TRUE(held);
    EXPECT_GE(waited, kWait);
    // With a wait of 1 s the total must lie between 1 s and 2 s. Waiting for the call and then
    // again for its request would reach 2 s.
    EXPECT_LT(waited, 2 * kWait) << "one wait for the call, none more for its request";
    EXPECT_EQ(session.GetL4State(), NotConnected);
}

TEST_F(SessionTest, DisConnectReportsOnlyATakenDownLink) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    StateLog log;  // outlives the session, whose destruction reports to it
    SessionPtr session = NewSession(server->Port());
    // A state callback is accepted only on a connected session, so this one is not registered.
    EXPECT_EQ(ErrorCodeOf(session->MonitorL4State(log.Callback()).Msg), 17u);  // NotConnected
    // Disconnecting without a link succeeds and adds nothing to the log.
    EXPECT_GE(session->DisConnect().Msg, 0);

    ASSERT_GE(session->Connect(10).Msg, 0);
    ASSERT_GE(session->MonitorL4State(log.Callback()).Msg, 0);
    EXPECT_GE(session->DisConnect().Msg, 0);
    EXPECT_GE(session->DisConnect().Msg, 0);
    const auto calls = log.Calls();
    // Of the two DisConnect calls only the first had a link to take down, so only that one is
    // reported.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].state, NotConnected);
    // The session id stays readable after the disconnect and matches the one reported.
    EXPECT_EQ(calls[0].sessionId, session->GetSessionData().ServerSessionId);
    EXPECT_EQ(session->GetL4State(), NotConnected);
    EXPECT_EQ(session->GetSubscribeAddress().ip, "127.0.0.1");

    // Request ids go on where they stopped.
    const std::uint32_t lastId = session->GetConnectSettings().sequenceId;
    ASSERT_GE(session->Connect(10).Msg, 0);
    // Each connect uses two request ids, one for each handshake step. A counter that started
    // afresh would miss this sum.
    EXPECT_EQ(session->GetConnectSettings().sequenceId, lastId + 2);
}

// The controller's disconnect-reason notice reaches the state callback as an early warning.
TEST_F(SessionTest, DisconnectReasonNoticeWarnsTheStateCallback) {
    auto server = StartController();
    ASSERT_NE(server, nullptr);
    StateLog log;
    SessionPtr session = ConnectedSession(*server, &log);
    ASSERT_EQ(session->GetL4State(), Connected);
    const std::string id = session->GetSessionData().ServerSessionId;

    auto notice = [](const std::string& json, const char* name = "902.DisconnectReason",
                     const char* type = "SessionDisconnectInfo") {
        AttributeData value;
        value.Name = name;
        value.DataType = type;
        value.Value.assign(json.begin(), json.end());
        return value;
    };
    // Ignored, because the notice names another session. The next one is ignored for its attribute
    // name, although its id is right.
    session->SubCB("", {notice(R"({"Reason":2,"SessionIdList":"other"})")});
    session->SubCB("", {notice(R"({"Reason":3,"SessionIdList":")" + id + "\"}", "902.Other")});
    session->SubCB("", {notice(R"({"Reason":2,"SessionIdList":")" + id + "\"}")});
    // Two notices delivered together make a single callback, and its text is "1" rather than
    // either raw Reason.
    session->SubCB("", {notice(R"({"Reason":17,"SessionIdList":")" + id + "\"}"),
                        notice(R"({"Reason":5,"SessionIdList":")" + id + "\"}")});
    // Read without waiting: the session runs the callback before SubCB returns.
    auto calls = log.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].state, PreDisConnect);
    EXPECT_EQ(calls[0].text, "2");
    EXPECT_EQ(calls[1].text, "1");
    // The notice is only a warning, so the session's own state does not move to PreDisConnect.
    EXPECT_EQ(session->GetL4State(), Connected);

    // The same notice that was reported under version 11 is passed over once the session is on
    // version 10.
    session->GetSessionData().ModelVersion = 10;
    session->SubCB("", {notice(R"({"Reason":2,"SessionIdList":")" + id + "\"}")});
    EXPECT_EQ(log.Calls().size(), 2u);
}

}  // namespace
}  // namespace Varnix::PF::Service
