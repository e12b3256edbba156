// Access, writes, reads and subscriptions of a session against the simulated controller over TLS.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ResultMatchers.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"

namespace Varnix::PF::Service {
namespace {

using namespace Testing;

// Request type numbers as they stand in the requests the simulated controller records; the tests
// use them to filter those requests and to script replies.
constexpr std::uint32_t kAccessRequest = 919;
constexpr std::uint32_t kSetRequest = 927;
constexpr std::uint32_t kGetRequest = 926;
constexpr std::uint32_t kSubscribeRequest = 924;
constexpr std::uint32_t kSER = 1;

// Codes within subsystem kSER, compared with what GetSubsystemCode extracts from a result.
enum SerError : std::uint32_t {
    kGetAttributeCountError = 11,
    kSubscribeTypeError = 12,
    kTopicNotFound = 15,
    kNotConnected = 17,
    kAttributeNameError = 34,
    kPasswordError = 32,
    kCallBackNotFound = 72,
};

// The sign is part of the check: a positive result is a warning and can carry a code from the same
// list, as kTopicNotFound does for the untyped subscription below. Such a result does not count as
// an error here.
bool IsSerError(std::int64_t code, std::uint32_t error) {
    return code < 0 && GetSubsystem(code) == kSER && GetSubsystemCode(code) == error;
}

// Least significant byte first: 1200 is 0x4B0 and gives B0 04 00 00.
std::vector<std::uint8_t> Uint32Bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A complete attribute for a write. The type name and the four bytes have to agree, since the
// value is read back by that type.
AttributeData Value(const std::string& name, std::uint32_t value) {
    AttributeData attribute;
    attribute.Name = name;
    attribute.DataType = "uint32_t";
    attribute.Value = Uint32Bytes(value);
    return attribute;
}

// Describes one subscription to the object "Motor". TopicId and PushDataType stay unset, because
// Subscribe fills them in from the controller's reply and the tests check them afterwards.
SubscriptionRefData MotorSubscription(const std::string& name, std::vector<std::string> attributes,
                                      std::uint32_t mode = 0) {
    SubscriptionRefData subscription;
    subscription.Type = static_cast<eObjectType>(SubscriptionRefData::kClassId);
    subscription.Name = name;
    subscription.ObjectRef.resize(1);
    subscription.ObjectRef[0].ObjectName = "Motor";
    subscription.ObjectRef[0].AttributeNames = std::move(attributes);
    subscription.Config.Mode = static_cast<eSubscriptionMode>(mode);
    return subscription;
}

// An attribute for a read carries just its name; a successful read supplies the type and the
// value. Tests of failing reads rely on both being empty beforehand.
AttributeData Wanted(const std::string& name) {
    AttributeData attribute;
    attribute.Name = name;
    return attribute;
}

class SessionOperations : public SessionTest {
protected:
    // The driver is a single shared instance, so one call serves the whole suite. It has to come
    // before the first login, because an accepted access on version 11 already subscribes and
    // needs a participant.
    static void SetUpTestSuite() {
        ClientSubDriver::GetInstance()->SetParticipantFactory(DDSAgent::NorthCLIParticipantFactory());
    }

    // Starts a controller with one user of role 1 and a DDS side. Port 0 lets the system choose a
    // free port, which the session learns later through Dds()->Port(), and a period of 0 means
    // nothing is published unless a test asks for it.
    std::unique_ptr<Sim::Server> StartWithUser(std::uint32_t version = 11) {
        Sim::ServerConfig config;
        config.controller.users.push_back({"admin", "secret", 1});
        config.dds = Sim::DdsConfig{};
        config.dds->port = 0;
        config.dds->period = std::chrono::milliseconds(0);
        return StartController(version, config);
    }

    // Returns a session ready for operations. Both ports are set before the connect, since the
    // controller's DDS port is chosen at run time. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value; after a failure the caller still gets the session.
    SessionPtr LoggedIn(Sim::Server& server, std::uint32_t version = 11) {
        SessionPtr session = NewSession(server.Port(), version);
        session->SetPort(server.Port(), server.Dds()->Port());
        EXPECT_GE(session->Connect(10).Msg, 0);
        EXPECT_GE(session->AcquireAccess("admin", Sim::PasswordDigestText("secret")).Msg, 0);
        return session;
    }
};

TEST_F(SessionOperations, AccessWithTheRightAndAWrongPassword) {
    auto server = StartWithUser();
    ASSERT_NE(server, nullptr);
    SessionPtr session = NewSession(server->Port());
    ASSERT_GE(session->Connect(10).Msg, 0);

    // A refusal must leave the connection usable and the session without a role: the same session
    // is granted access right afterwards without connecting again.
    const ESReturnInfo refused = session->AcquireAccess("admin", Sim::PasswordDigestText("wrong"));
    EXPECT_LT(refused.Msg, 0);
    EXPECT_EQ(GetSubsystemCode(refused.Msg), static_cast<std::uint32_t>(kPasswordError));
    EXPECT_EQ(session->GetSessionData().UserRole, 0u);
    EXPECT_FALSE(session->GetSessionState());

    const ESReturnInfo granted = session->AcquireAccess("admin", Sim::PasswordDigestText("secret"));
    ASSERT_GE(granted.Msg, 0);
    ASSERT_FALSE(granted.ESReturn.empty());
    EXPECT_EQ(granted.ESReturn.back(), "UserRole: 1");
    EXPECT_EQ(session->GetSessionData().UserRole, 1u);
    EXPECT_TRUE(session->GetSessionState());

    // Each answer went out as a second request with a new id and without the challenge.
    const auto requests = RequestsOfType(*server, kAccessRequest);
    // Two calls of AcquireAccess make two requests each: indexes 0 and 1 belong to the refused
    // access, 2 and 3 to the granted one.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].request.signalType, 3u);
    EXPECT_NE(requests[3].request.requestId, requests[2].request.requestId);
    EXPECT_EQ(requests[3].request.challenge, 0u);

    // An accepted access on model version 11 subscribes to the controller's disconnect reason.
    bool subscribed = false;
    for (const auto& [topic, subscription] : server->Model().Subscriptions()) {
        subscribed = subscribed || subscription.name == "SessionMonitorL4";
    }
    EXPECT_TRUE(subscribed);
}

// The digest logs in as the user and the answer does while its challenge stands: neither is logged.
TEST_F(SessionOperations, AccessLogsNeitherThePasswordDigestNorTheAnswer) {
    auto server = StartWithUser();
    ASSERT_NE(server, nullptr);
    Varnix::Testing::LogCapture capture;
    // Level 0 lets through lines below the default level 2 as well, so the check covers the most
    // talkative log. The capture is set up before LoggedIn so that the access falls into it.
    capture.Configure(1, 0);
    SessionPtr session = LoggedIn(*server);
    const std::string log = capture.Take();
    EXPECT_EQ(log.find(Sim::PasswordDigestText("secret")), std::string::npos);
    // The masked lines must be there: without them the search for the digest would also succeed on
    // a log that holds no access lines at all.
    EXPECT_NE(log.find("password: ******"), std::string::npos);
    EXPECT_NE(log.find("accessPassword:******"), std::string::npos);
}

TEST_F(SessionOperations, EveryOperationNeedsAConnectedSession) {
    // The port is a mere placeholder, as Connect is not called and the session stays unconnected.
    SessionPtr session = NewSession(1);
    std::vector<AttributeData> values{Wanted("x")};
    SubscriptionRefData subscription;
    subscription.Name = "cb";
    const std::int64_t results[] = {
        session->AcquireAccess("admin", "digest").Msg,
        session->SetAttributes("obj", values, static_cast<eRequestDomain>(0)).Msg,
        session->GetAttributes("obj", values, static_cast<eRequestDomain>(0)).Msg,
        session->Subscribe(subscription, {}, 0, {}).Msg,
        session->UnSubscribe("cb", 0).Msg,
    };
    for (std::int64_t result : results) {
        EXPECT_TRUE(IsSerError(result, kNotConnected));
    }
    // A refused read must not clear or shorten the caller's list.
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(SessionOperations, WritesAreReadBack) {
    auto server = StartWithUser();
    ASSERT_NE(server, nullptr);
    SessionPtr session = LoggedIn(*server);
    const auto domain = static_cast<eRequestDomain>(0);
    ASSERT_GE(session->SetAttributes("Motor", {Value("Speed", 1200), Value("Load", 7)}, domain).Msg, 0);

    std::vector<AttributeData> one{Wanted("Speed")};
    ASSERT_GE(session->GetAttributes("Motor", one, domain).Msg, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Value, Uint32Bytes(1200));

    // The result is shorter than the request when values are missing: three names go in and two
    // values come back, so callers have to match by name and not by index.
    std::vector<AttributeData> many{Wanted("Speed"), Wanted("Load"), Wanted("Missing")};
    ASSERT_GE(session->GetAttributes("Motor", many, domain).Msg, 0);
    ASSERT_EQ(many.size(), 2u);  // a value the controller does not hold gets no reply
    EXPECT_EQ(many[1].Name, "Load");
    EXPECT_EQ(many[1].DataType, "uint32_t");
    EXPECT_EQ(many[1].Value, Uint32Bytes(7));

    // A final reply whose count disagrees with the values received leaves the caller's list alone.
    server->Script({.requestType = kGetRequest, .signalType = std::nullopt, .count = 5});
    // One value arrives while the final reply claims five. The caller's entry stays without a
    // value, so results must not be handed over before the count has been checked.
    std::vector<AttributeData> counted{Wanted("Speed")};
    EXPECT_TRUE(IsSerError(session->GetAttributes("Motor", counted, domain).Msg, kGetAttributeCountError));
    EXPECT_TRUE(counted[0].Value.empty());

    // A value of a type the schema does not know ends the read.
    server->Model().Store("Motor", "Odd", {"NoSuchType", {1}});
    // The list stays as the caller passed it, without even the type name of the value that could
    // not be read.
    std::vector<AttributeData> odd{Wanted("Odd")};
    EXPECT_LT(session->GetAttributes("Motor", odd, domain).Msg, 0);
    EXPECT_TRUE(odd[0].DataType.empty());
}

// The lines of the log that the session's service and converter wrote, each without its time and thread.
std::vector<std::string> ServiceLines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Walks from one newline to the next; text after the last newline is not returned.
    for (std::size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
        const std::string line = log.substr(start, end - start);
        // Finds the position after the second bar, where the level starts:
        // "time|thread|INFO|Varnix::PF::Service::..." is kept from "INFO" on. Time and thread
        // differ from run to run and would break a comparison with fixed text.
        const std::size_t level = line.find('|', line.find('|') + 1) + 1;
        if (line.find("|Varnix::PF::Service::") != std::string::npos ||
            line.find("|Varnix::PF::Serializer::") != std::string::npos) {
            lines.push_back(line.substr(level));
        }
    }
    return lines;
}

// A value is checked whether or not the line that shows it is written: a read gives the same result and the
// same values at every log level, and at the default level it writes the lines it always wrote.
TEST_F(SessionOperations, ReadsCheckEveryValueWhetherItsLineIsWrittenOrNot) {
    auto server = StartWithUser();
    ASSERT_NE(server, nullptr);
    SessionPtr session = LoggedIn(*server);
    const std::string sessionId = session->GetSessionData().ServerSessionId;
    // Stored straight into the model, so no write adds requests of its own. A string value is a
    // four-byte length, least significant byte first, followed by its characters: 3, 0, 0, 0 and
    // then "abc".
    server->Model().Store("Motor", "Speed", {"uint32_t", Uint32Bytes(1200)});
    server->Model().Store("Motor", "UserPassword", {"string", {3, 0, 0, 0, 'a', 'b', 'c'}});
    server->Model().Store("Motor", "Label", {"string", {1, 0, 0, 0, 0xFF}});  // not UTF-8
    const auto domain = static_cast<eRequestDomain>(0);

    struct Gate {
        unsigned int active;
        unsigned int level;
    };
    // The default level has to come first: its pass stores goodResult and badResult, with which
    // the later passes compare their own results.
    const Gate gates[] = {{1, 2}, {1, 3}, {0, 0}};  // the default level, above the value lines, off
    std::int64_t goodResult = 0;
    std::int64_t badResult = 0;
    for (const Gate& gate : gates) {
        SCOPED_TRACE(testing::Message() << "active " << gate.active << " level " << gate.level);
        Varnix::Testing::LogCapture capture;
        capture.Configure(gate.active, gate.level);
        std::vector<AttributeData> goodValues{Wanted("Speed"), Wanted("UserPassword")};
        const std::int64_t good = session->GetAttributes("Motor", goodValues, domain).Msg;
        // Read between the two reads, while the sequence id is still that of the first one; the
        // second read moves it on, and the expected send line below would no longer match.
        const std::uint32_t requestId = session->GetConnectSettings().sequenceId;
        std::vector<AttributeData> badValues{Wanted("Speed"), Wanted("Label")};
        const std::int64_t bad = session->GetAttributes("Motor", badValues, domain).Msg;
        const std::vector<std::string> lines = ServiceLines(capture.Take());

        EXPECT_GE(good, 0);
        ASSERT_EQ(goodValues.size(), 2u);
        EXPECT_EQ(goodValues[0].Value, Uint32Bytes(1200));
        // Masking concerns the log alone: the caller receives the password value in full.
        EXPECT_EQ(goodValues[1].Value, (std::vector<std::uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));
        EXPECT_TRUE(badValues[1].Value.empty());
        EXPECT_TRUE(Varnix::Testing::IsError<Codes::COM>(bad, Codes::COM::Error::DataFormattingError));
        if (gate.level == 2) {
            goodResult = good;
            badResult = bad;
            const std::string read = "INFO|Varnix::PF::Service::SessionBase::GetAttributes|";
            const std::string receive = "INFO|Varnix::PF::Service::SessionBase::RecvResponseData|";
            const std::string create =
                "INFO|Varnix::PF::Service::ServerResponseFactory::CreateResponse|ResponseType: "
                "TypeId_SE_ServerResponseGetAttribute";
            const std::string execute = "INFO|Varnix::PF::Service::ServerResponseGetAttributes::Execute|";
            // The four lines that precede the outcome of a single reply. The good read gets three
            // replies, one for each of its two values and a final one, so this block is repeated
            // three times.
            const std::vector<std::string> reply = {receive + "Begin RecvResponseData",
                                                    receive + "RecvResponseData End", create,
                                                    execute + "Start ResponseGetAttributes Execute"};
            // Five lines for the request, then three replies of five lines each, 20 in all. The
            // spelling "resquestId" belongs to the logged text and has to be kept.
            std::vector<std::string> expected = {
                read + "SessionId: " + sessionId + " do GetAttributes", read + "Request GetAttributes: Motor.Speed",
                read + "Request GetAttributes: Motor.UserPassword",
                "INFO|Varnix::PF::Service::SessionBase::SendRequestData|Begin SendRequestData, resquestId =" +
                    std::to_string(requestId),
                "INFO|Varnix::PF::Service::SessionBase::SendRequestData|SendRequestData end"};
            for (const char* value : {"GetAttributes, Name: Speed Value: 1200",
                                      "GetAttributes, Name: UserPassword Value: ******", "GetAttributes success!"}) {
                expected.insert(expected.end(), reply.begin(), reply.end());
                expected.push_back(execute + value);
            }
            ASSERT_GE(lines.size(), expected.size());
            // Only the beginning is compared, because the lines of the bad read follow in the same
            // capture.
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
        } else {
            EXPECT_EQ(good, goodResult);
            EXPECT_EQ(bad, badResult);
            // Value lines must be absent here, while the results above were still the same: the
            // check of a value may not depend on its line being written.
            for (const std::string& line : lines) {
                EXPECT_EQ(line.find("GetAttributes, Name:"), std::string::npos) << line;
            }
        }
    }
}

TEST_F(SessionOperations, AWriteWritesTheLinesItAlwaysWrote) {
    auto server = StartWithUser();
    ASSERT_NE(server, nullptr);
    SessionPtr session = LoggedIn(*server);
    const std::string sessionId = session->GetSessionData().ServerSessionId;
    Varnix::Testing::LogCapture capture;
    // Configured after the login, so that the capture holds the lines of the write alone.
    capture.Configure(1, 2);
    ASSERT_GE(session->SetAttributes("Motor", {Value("Speed", 1200)}, static_cast<eRequestDomain>(0)).Msg, 0);
    const std::uint32_t requestId = session->GetConnectSettings().sequenceId;
    const std::string send = "INFO|Varnix::PF::Service::SessionBase::SendRequestData|";
    const std::string receive = "INFO|Varnix::PF::Service::SessionBase::RecvResponseData|";
    const std::string execute = "INFO|Varnix::PF::Service::ServerResponse::Execute|";
    const std::vector<std::string> expected = {
        "INFO|Varnix::PF::Service::SessionBase::SetAttributes|SessionId: " + sessionId + " do SetAttributes",
        "INFO|Varnix::PF::Service::SessionBase::SetAttributesData|SessionId: " + sessionId +
            " do SetAttributes: Motor.Speed",
        send + "Begin SendRequestData, resquestId =" + std::to_string(requestId),
        send + "SendRequestData end",
        receive + "Begin RecvResponseData",
        receive + "RecvResponseData End",
        "INFO|Varnix::PF::Service::ServerResponseFactory::CreateResponse|TypeId_SE_ServerResponse",
        execute + "Start Response Execute",
        execute + "Response Execute success!",
        "INFO|Varnix::PF::Service::SessionBase::SetAttributes|SetAttributes success",
    };
    // Here the whole list is compared, unlike in the read test, so one additional service or
    // converter line during a write fails the test.
    EXPECT_EQ(ServiceLines(capture.Take()), expected);
}

TEST_F(SessionOperations, WritesStopAtTheFirstRefusal) {
    auto server = StartWithUser();
    ASSERT_NE(server, nullptr);
    SessionPtr session = LoggedIn(*server);
    const auto domain = static_cast<eRequestDomain>(0);

    // Attributes go out one request at a time. Skipping one reply lets "a" through and refuses
    // "b", so two requests are counted and "c" is not sent.
    server->Script({.requestType = kSetRequest,
                    .skip = 1,
                    .result = Sim::ResultCodes::Error(40),
                    .texts = std::vector<std::string>{"refused"}});
    const ESReturnInfo refused = session->SetAttributes("M", {Value("a", 1), Value("b", 2), Value("c", 3)}, domain);
    EXPECT_LT(refused.Msg, 0);
    EXPECT_TRUE(HasText(refused, "refused"));
    EXPECT_EQ(RequestsOfType(*server, kSetRequest).size(), 2u);
    EXPECT_FALSE(server->Model().Stored("M", "c"));

    AttributeData unnamed = Value("", 5);
    // The name is checked when its turn comes and not for the whole list beforehand: "a" is
    // already stored when the empty name ends the call. A failed write can therefore leave part of
    // the values written.
    EXPECT_TRUE(IsSerError(session->SetAttributes("N", {Value("a", 1), unnamed, Value("c", 3)}, domain).Msg,
                           kAttributeNameError));
    EXPECT_TRUE(server->Model().Stored("N", "a"));
    EXPECT_FALSE(server->Model().Stored("N", "c"));
}

// One form of the subscribe reply, as selected by model version and mode, with or without a state
// callback. The name also becomes the test's name, so it must be unique and made of letters and
// digits.
struct SubscribeCase {
    const char* name;
    std::uint32_t version;
    std::uint32_t mode;
    bool withState;
};

class SubscribeForms : public SessionOperations, public ::testing::WithParamInterface<SubscribeCase> {};

TEST_P(SubscribeForms, SubscribeAndUnsubscribe) {
    const SubscribeCase& c = GetParam();
    auto server = StartWithUser(c.version);
    ASSERT_NE(server, nullptr);
    SessionPtr session = LoggedIn(*server, c.version);

    // The name carries the case, so that cases do not share a callback name in the driver, which
    // outlives the single test.
    SubscriptionRefData subscription = MotorSubscription(std::string("cb_") + c.name, {"Speed", "[2]"}, c.mode);
    SubStateCallback state;
    if (c.withState) {
        // Left empty otherwise: whether a callback is given decides IsNotify, which is checked
        // after the call.
        state = [](const std::string&, const SubStateData&) {};
    }
    const ESReturnInfo result = session->Subscribe(
        subscription, [](auto&, auto&) {}, 0, state);
    ASSERT_GE(result.Msg, 0) << c.name;
    // Subscribe writes the topic and the pushed type back into the caller's object; the checks
    // below use that topic to find the subscription on both sides.
    EXPECT_FALSE(subscription.TopicId.empty());
    EXPECT_FALSE(subscription.PushDataType.empty());
    EXPECT_EQ(static_cast<bool>(subscription.Config.IsNotify), c.withState);
    const std::string stationKey = session->GetSubscribeAddress().ipPort;
    // The subscription is recorded twice, in the driver under station and callback name and in the
    // controller's model under the topic. Both have to agree now, and both have to be empty after
    // the unsubscribe.
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindTopicOfCallback(stationKey, subscription.Name), subscription.TopicId);
    EXPECT_EQ(server->Model().Subscriptions().count(subscription.TopicId), 1u);

    EXPECT_GE(session->UnSubscribe(subscription.Name, 0).Msg, 0);
    EXPECT_TRUE(ClientSubDriver::GetInstance()->FindTopicOfCallback(stationKey, subscription.Name).empty());
    EXPECT_EQ(server->Model().Subscriptions().count(subscription.TopicId), 0u);
    // A second unsubscribe finds no callback, which shows that the session dropped its own record
    // too.
    EXPECT_TRUE(IsSerError(session->UnSubscribe(subscription.Name, 0).Msg, kCallBackNotFound));
}

INSTANTIATE_TEST_SUITE_P(EachReplyForm, SubscribeForms,
                         ::testing::Values(SubscribeCase{"MemberList", 11, 0, false},
                                           SubscribeCase{"MemberListWithState", 11, 0, true},
                                           SubscribeCase{"NamesWithoutTypeXml", 10, 4, true},
                                           SubscribeCase{"TypeXml", 11, 4, false},
                                           SubscribeCase{"TypeXmlWithState", 11, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Type texts that do not fit the subscription are refused with the subscribe-type error, never thrown,
// and leave nothing registered.
TEST_F(SessionOperations, MalformedTypeTextsAreRefused) {
    struct Case {
        std::uint32_t version;
        std::uint32_t mode;
        std::vector<std::string> types;
    };
    // Among the cases are a position that is no number, an empty last part, a number too large for
    // 32 bits (99999999999 against at most 4294967295), XMLType with nothing behind it, and two
    // types for the single attribute "Speed".
    const Case cases[] = {
        {10, 4, {"int32_t:x:0"}}, {10, 4, {"int32_t:1:"}},
        {10, 4, {"int32_t:1:1"}}, {10, 4, {"int32_t:99999999999:0"}},
        {10, 4, {"XMLType"}},     {11, 0, {"XMLType"}},
        {11, 4, {"XMLType"}},     {11, 0, {"int32_t:1", "int32_t:2"}},
    };
    for (const Case& c : cases) {
        auto server = StartWithUser(c.version);
        ASSERT_NE(server, nullptr);
        SessionPtr session = LoggedIn(*server, c.version);
        // Scripted after the login: on version 11 the access subscribes by itself, and an earlier
        // script could answer that request in place of the one under test.
        server->Script({.requestType = kSubscribeRequest, .types = c.types});
        SubscriptionRefData subscription = MotorSubscription("malformed", {"Speed"}, c.mode);
        const ESReturnInfo result = session->Subscribe(subscription, [](auto&, auto&) {}, 0, {});
        EXPECT_TRUE(IsSerError(result.Msg, kSubscribeTypeError)) << c.types.back();
        // Checks the driver for leftovers; the unsubscribe that follows checks the session's own
        // record.
        EXPECT_TRUE(ClientSubDriver::GetInstance()
                        ->FindTopicOfCallback(session->GetSubscribeAddress().ipPort, "malformed")
                        .empty());
        EXPECT_TRUE(IsSerError(session->UnSubscribe("malformed", 0).Msg, kCallBackNotFound));
    }
}

TEST_F(SessionOperations, AnEmptyTypeListIsRecordedWithoutReaders) {
    auto server = StartWithUser();
    ASSERT_NE(server, nullptr);
    SessionPtr session = LoggedIn(*server);
    server->Script({.requestType = kSubscribeRequest, .types = std::vector<std::string>{}});
    SubscriptionRefData subscription = MotorSubscription("untyped", {"Speed"});
    EXPECT_GE(session->Subscribe(subscription, [](auto&, auto&) {}, 0, {}).Msg, 0);
    // With no types in the reply there is no topic to read, yet the call succeeds and the callback
    // name is recorded.
    EXPECT_TRUE(subscription.TopicId.empty());
    const std::int64_t again = session->UnSubscribe("untyped", 0).Msg;
    EXPECT_GT(again, 0);  // the warning: recorded, but no reader holds a topic for it
    EXPECT_EQ(GetSubsystemCode(again), static_cast<std::uint32_t>(kTopicNotFound));
}

TEST_F(SessionOperations, AShortDisconnectReasonIsReadAsEmpty) {
    auto server = StartWithUser();
    ASSERT_NE(server, nullptr);
    StateLog log;
    SessionPtr session = ConnectedSession(*server, &log);
    const std::string id = session->GetSessionData().ServerSessionId;
    // The raw string adds a space, an opening quote and the word Reason to the session id. The
    // closing quote is missing, so the reason is incomplete.
    const std::string text = id + R"( "Reason)";
    AttributeData notice;
    notice.Name = "902.DisconnectReason";
    notice.DataType = "SessionDisconnectInfo";
    notice.Value.assign(text.begin(), text.end());
    // Calls the callback directly with a notice made by hand, so the test needs no publication
    // from the controller.
    session->SubCB("", {notice});
    const auto calls = log.Calls();
    // The notice still counts: the state change is reported once, only its text is empty.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].state, PreDisConnect);
    EXPECT_EQ(calls[0].text, "");
}

}  // namespace
}  // namespace Varnix::PF::Service
