// What a session reports reaches the callbacks registered through it; a session without one of a kind falls back to
// the process's, the last registered through any session. A registration that fails leaves the callbacks in place.
#include <memory>
#include <optional>
#include <tuple>

#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

// Every call of a connection-state callback: the session id and the state.
class ConnectStateLog : public Varnix::Testing::CallLog<std::pair<std::string, std::string>> {
public:
    ConnectStateCallback Callback() {
        return [this](const std::string& sessionId, std::string state) { Add({sessionId, std::move(state)}); };
    }
};

class DiagLog : public Varnix::Testing::CallLog<std::tuple<std::string, std::string, std::vector<DiagText>>> {
public:
    DiagDataCallback Callback() {
        return [this](const std::string& name, const std::string& sessionId, const std::vector<DiagText>& records) {
            Add({name, sessionId, records});
        };
    }
};

class ProcessCallbacks : public ExternalSessionTest {
protected:
    void SetUp() override {
        server = StartController();
        ASSERT_NE(server, nullptr);
    }

    SessionPtr Connected(ConnectInfo& info) {
        SessionPtr session = NewSession(*server);
        info = Info();
        EXPECT_GT(session->Connect(info, {}, Option()), 0);
        return session;
    }

    static SubscribeInfo Names(std::vector<std::vector<std::string>> names) {
        SubscribeInfo subscribe;
        subscribe.Mode = 1;
        subscribe.CycleValue = 5000;
        subscribe.VariableNames = std::move(names);
        return subscribe;
    }

    // Publishes one int32 value on the topic until `log` holds a call more than `seen`, for topic id `topicId`
    // when given.
    bool DeliverValue(const std::string& topic, const DataLog& log, std::optional<std::string> topicId = {}) {
        return DeliverValue(*server, topic, log, std::move(topicId));
    }
    static bool DeliverValue(Sim::Server& controller, const std::string& topic, const DataLog& log,
                             std::optional<std::string> topicId = {}) {
        const std::size_t seen = log.Calls().size();
        const std::int32_t value = 1;
        return PublishUntil(controller, topic, ListBody(topic, {"int32_t"}, {&value}), [&] {
            const auto calls = log.Calls();
            for (std::size_t i = seen; i < calls.size(); ++i) {
                if (!topicId || calls[i].first == *topicId) {
                    return true;
                }
            }
            return false;
        });
    }

    // The logs outlive the sessions, whose readers and monitors call them.
    DataLog first;
    DataLog last;
    DataLog stray;
    ConnectStateLog firstStates;
    ConnectStateLog lastStates;
    ChangeLog firstChanges;
    ChangeLog lastChanges;
    DiagLog diagnoses;
    DiagLog strayDiagnoses;
    std::unique_ptr<Sim::Server> server;
};

// Two controllers hand out the same session ids, and topic ids alike. Each session's samples and states reach the
// callbacks registered through it only; those of a session that registered none reach the process's, also once the
// session that registered it has gone.
TEST_F(ProcessCallbacks, EachSessionsCallsReachItsOwnCallbacks) {
    Varnix::Testing::TempDir folder;
    const Identity identity = SharedIdentity(folder);
    server = StartController({}, 200ms, identity);
    std::unique_ptr<Sim::Server> other = StartController({}, 200ms, identity);
    ASSERT_TRUE(server && other);
    ConnectInfo oneInfo = Info();
    ConnectInfo twoInfo = Info();
    ConnectInfo threeInfo = Info();
    SessionPtr one = NewSession(*server);
    SessionPtr two = NewSession(*other);
    SessionPtr three = NewSession(*server);
    SubscribeInfo oneSubscribe = Names({{"Prog::A"}});
    SubscribeInfo twoSubscribe = Names({{"Prog::A"}});
    SubscribeInfo threeSubscribe = Names({{"Prog::C"}});
    ASSERT_GT(one->Connect(oneInfo, firstChanges.Callback(), Option()), 0);
    ASSERT_GT(two->Connect(twoInfo, lastChanges.Callback(), Option()), 0);
    ASSERT_EQ(oneInfo.SessionId, twoInfo.SessionId);
    ASSERT_GT(one->Subscribe(oneSubscribe, first.Callback()), 0);
    ASSERT_GT(two->Subscribe(twoSubscribe, last.Callback()), 0);
    ASSERT_GT(three->Connect(threeInfo, {}, Option()), 0);
    ASSERT_GT(three->Subscribe(threeSubscribe, {}), 0);
    ASSERT_GT(one->MonitorConnectState(firstStates.Callback()), 0);
    ASSERT_GT(three->MonitorConnectState({}), 0);
    ASSERT_GT(two->MonitorConnectState(lastStates.Callback()), 0);
    const std::string oneTopic = TopicOf(*server, oneSubscribe.TopicId);
    const std::string twoTopic = TopicOf(*other, twoSubscribe.TopicId);
    const std::string threeTopic = TopicOf(*server, threeSubscribe.TopicId);
    ASSERT_EQ(oneTopic, twoTopic);

    EXPECT_TRUE(DeliverValue(*server, oneTopic, first, oneSubscribe.TopicId));
    EXPECT_TRUE(DeliverValue(*other, twoTopic, last, twoSubscribe.TopicId));
    EXPECT_TRUE(DeliverValue(*server, threeTopic, last, threeSubscribe.TopicId));
    for (const auto& [topicId, values] : first.Calls()) {
        EXPECT_EQ(topicId, oneSubscribe.TopicId);
    }
    for (const auto& [topicId, values] : last.Calls()) {
        EXPECT_NE(topicId, oneSubscribe.TopicId);
    }

    // The states each DisConnect reports; the session that registered the process's callbacks goes first.
    EXPECT_GT(two->DisConnect(), 0);
    two.reset();
    EXPECT_GT(one->DisConnect(), 0);
    EXPECT_GT(three->DisConnect(), 0);
    const std::vector<std::pair<std::string, std::string>> oneStates = {{oneInfo.SessionId, "NotConnected"}};
    const std::vector<std::pair<std::string, std::string>> otherStates = {{twoInfo.SessionId, "NotConnected"},
                                                                          {threeInfo.SessionId, "NotConnected"}};
    EXPECT_EQ(firstStates.Calls(), oneStates);
    EXPECT_EQ(lastStates.Calls(), otherStates);
}

// A program that registers its callbacks of every kind once, through its first session, and none through the others,
// on two controllers: once that session is destroyed, the other sessions' samples, changes, records and states still
// reach them.
TEST_F(ProcessCallbacks, CallbacksRegisteredOnceServeTheOtherSessionsAfterTheirSessionIsDestroyed) {
    Varnix::Testing::TempDir folder;
    const Identity identity = SharedIdentity(folder);
    server = StartController({}, 200ms, identity);
    const std::unique_ptr<Sim::Server> second = StartController({}, 200ms, identity);
    ASSERT_TRUE(server && second);
    SessionPtr registering = NewSession(*server);
    ConnectInfo registeringInfo = Info();
    ASSERT_GT(registering->Connect(registeringInfo, lastChanges.Callback(), Option()), 0);
    SubscribeInfo registeringSubscribe = Names({{"Prog::A"}});
    ASSERT_GT(registering->Subscribe(registeringSubscribe, last.Callback()), 0);
    ScriptRecordStream(*server);
    DiagSubscribeInfo registeringDiagnosis;
    ASSERT_GE(registering->SubscribeDiag(registeringDiagnosis, diagnoses.Callback()), 0);
    ASSERT_GT(registering->MonitorConnectState(lastStates.Callback()), 0);
    struct Other {
        Sim::Server* controller;
        const char* variable;
        SessionPtr session;
        ConnectInfo info;
        SubscribeInfo subscribe;
        DiagSubscribeInfo diagnosis;
    };
    Other others[] = {{server.get(), "Prog::B"}, {second.get(), "Prog::A"}, {second.get(), "Prog::B"}};
    for (Other& other : others) {
        other.session = NewSession(*other.controller);
        other.info = Info();
        ASSERT_GT(other.session->Connect(other.info, {}, Option()), 0);
        other.subscribe = Names({{other.variable}});
        ASSERT_GT(other.session->Subscribe(other.subscribe, {}), 0);
        ScriptRecordStream(*other.controller);
        ASSERT_GE(other.session->SubscribeDiag(other.diagnosis, {}), 0);
        ASSERT_GT(other.session->MonitorConnectState({}), 0);
    }

    registering.reset();
    std::vector<std::pair<std::string, std::string>> states = {{registeringInfo.SessionId, "NotConnected"}};
    for (Other& other : others) {
        SCOPED_TRACE(other.subscribe.TopicId);
        const std::string topic = TopicOf(*other.controller, other.subscribe.TopicId);
        EXPECT_TRUE(DeliverValue(*other.controller, topic, last, other.subscribe.TopicId));
        const auto changed = [&] {
            for (const ChangeCall& call : lastChanges.Calls()) {
                if (call.sessionId == other.info.SessionId && call.reason == Variable &&
                    call.items == std::vector<std::string>{other.subscribe.TopicId}) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(Varnix::Testing::RepeatUntil(
            [&] { return other.controller->Dds()->PublishState(topic, kVariableChange, kAllDeleted); }, changed, 20ms,
            10s));
        const std::string diagnosisTopic = TopicOf(*other.controller, other.diagnosis.TopicId);
        const std::vector<std::uint8_t> records = Sim::DiagnosisRecord(0x1007, 1000);
        EXPECT_TRUE(PublishUntil(*other.controller, diagnosisTopic,
                                 ListBody(diagnosisTopic, {"vector<uint8_t>"}, {&records}), [&] {
                                     for (const auto& [name, sessionId, texts] : diagnoses.Calls()) {
                                         if (name == other.diagnosis.TopicId && sessionId == other.info.SessionId) {
                                             return true;
                                         }
                                     }
                                     return false;
                                 }));
        EXPECT_GT(other.session->DisConnect(), 0);
        states.emplace_back(other.info.SessionId, "NotConnected");
    }
    EXPECT_EQ(lastStates.Calls(), states);
}

// A session's destruction lets go of the callbacks registered through it that are no longer the process's, and the
// destruction of the process's last session of the process's: once DestroySessionExternal has returned, the library
// holds nothing of them (what they captured is released). Those a session registered as the process's outlive it for
// the sessions left.
TEST_F(ProcessCallbacks, DestroyedSessionLeavesNothingOfItsCallbacks) {
    // Every kind of callback, each holding `captured`, registered through `session`, which subscribes `variable`.
    const auto registerAll = [this](ISessionExternal& session, const std::shared_ptr<int>& captured,
                                    const std::string& variable) {
        ConnectInfo info = Info();
        ASSERT_GT(
            session.Connect(
                info, [captured](const std::string&, const std::vector<std::string>&, eSubChangeState) {}, Option()),
            0);
        SubscribeInfo subscribe = Names({{variable}});
        ASSERT_GT(session.Subscribe(subscribe, [captured](const std::string&, const std::vector<AttributeInfo>&) {}),
                  0);
        ScriptRecordStream(*server);
        DiagSubscribeInfo diagnosis;
        ASSERT_GT(session.SubscribeDiag(
                      diagnosis, [captured](const std::string&, const std::string&, const std::vector<DiagText>&) {}),
                  0);
        ASSERT_GT(session.MonitorConnectState([captured](const std::string&, std::string) {}), 0);
    };
    const auto replaced = std::make_shared<int>(0);
    const auto process = std::make_shared<int>(0);
    SessionPtr first = NewSession(*server);
    SessionPtr second = NewSession(*server);
    ConnectInfo info;
    SessionPtr left = Connected(info);
    ASSERT_NO_FATAL_FAILURE(registerAll(*first, replaced, "Prog::A"));
    ASSERT_NO_FATAL_FAILURE(registerAll(*second, process, "Prog::B"));
    ASSERT_GT(replaced.use_count(), 1);

    first.reset();
    EXPECT_EQ(replaced.use_count(), 1) << "nothing of the destroyed session's own callbacks stays";
    second.reset();
    EXPECT_GT(process.use_count(), 1) << "the process's callbacks serve the session left";
    EXPECT_GT(left->DisConnect(), 0);
    left.reset();
    EXPECT_EQ(process.use_count(), 1) << "nothing of the process's callbacks stays after its last session";
}

// Beside a running subscription, a Subscribe that fails, whatever the reason, leaves the running subscription's
// samples with its callback.
TEST_F(ProcessCallbacks, AFailedSubscribeLeavesTheDataCallback) {
    ConnectInfo info;
    SessionPtr session = Connected(info);
    SessionPtr unconnected = NewSession(*server);
    SubscribeInfo running = Names({{"Prog::A"}});
    ASSERT_GT(session->Subscribe(running, first.Callback()), 0);
    const std::string topic = TopicOf(*server, running.TopicId);
    ASSERT_TRUE(DeliverValue(topic, first));

    struct Case {
        const char* what;
        ISessionExternal* session;
        std::vector<std::vector<std::string>> names;
        bool ownCallback;
        bool refusedByController;
    };
    const Case cases[] = {
        {"no variables", session.get(), {}, true, false},
        {"no variables, no callback", session.get(), {}, false, false},
        {"refused by the controller", session.get(), {{"Prog::B"}}, true, true},
        {"a session never connected, no callback", unconnected.get(), {{"Prog::B"}}, false, false},
        {"a session never connected", unconnected.get(), {{"Prog::B"}}, true, false},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.what);
        if (failing.refusedByController) {
            Sim::ScriptedAnswer refuse;
            refuse.requestType = Sim::kSubscribeRequest;
            refuse.result = Sim::ResultCodes::Error(Sim::ResultCodes::kAttributeNameError);
            server->Script(refuse);
        }
        SubscribeInfo subscribe = Names(failing.names);
        EXPECT_LE(failing.session->Subscribe(subscribe, failing.ownCallback ? stray.Callback() : DataCallback{}), 0);
        EXPECT_TRUE(DeliverValue(topic, first));
    }
    EXPECT_TRUE(stray.Calls().empty());
    EXPECT_TRUE(ExternalRegistry::Instance().Locked(
        [](RegistryState& registry) { return registry.PendingDataCallbacks.empty(); }));
}

// Beside a running diagnosis subscription and a monitored session, a SubscribeDiag and a MonitorConnectState that
// fail leave the records and the states with their callbacks.
TEST_F(ProcessCallbacks, FailedDiagnosisAndStateRegistrationsLeaveTheCallbacks) {
    ConnectInfo info;
    SessionPtr session = Connected(info);
    ASSERT_GT(session->MonitorConnectState(lastStates.Callback()), 0);
    ScriptRecordStream(*server);
    DiagSubscribeInfo running;
    ASSERT_GE(session->SubscribeDiag(running, diagnoses.Callback()), 0);
    const std::string topic = TopicOf(*server, running.TopicId);
    const std::vector<std::uint8_t> records = Sim::DiagnosisRecord(0x1007, 1000);
    const std::vector<std::uint8_t> body = ListBody(topic, {"vector<uint8_t>"}, {&records});
    const auto deliver = [&] {
        const std::size_t seen = diagnoses.Calls().size();
        return PublishUntil(*server, topic, body, [&] { return diagnoses.Calls().size() > seen; });
    };
    ASSERT_TRUE(deliver());

    SessionPtr unconnected = NewSession(*server);
    for (const bool ownCallback : {false, true}) {
        SCOPED_TRACE(ownCallback ? "with callbacks" : "without callbacks");
        DiagSubscribeInfo subscribe;
        EXPECT_LT(unconnected->SubscribeDiag(subscribe, ownCallback ? strayDiagnoses.Callback() : DiagDataCallback{}),
                  0);
        EXPECT_LE(unconnected->MonitorConnectState(ownCallback ? firstStates.Callback() : ConnectStateCallback{}), 0);
        EXPECT_TRUE(deliver());
    }
    EXPECT_TRUE(strayDiagnoses.Calls().empty());
    const auto received = diagnoses.Calls();
    EXPECT_EQ(std::get<0>(received.back()), running.TopicId);
    EXPECT_EQ(std::get<1>(received.back()), info.SessionId);

    EXPECT_GT(session->DisConnect(), 0);
    const std::vector<std::pair<std::string, std::string>> states = {{info.SessionId, "NotConnected"}};
    EXPECT_EQ(lastStates.Calls(), states);
    EXPECT_TRUE(firstStates.Calls().empty());
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
