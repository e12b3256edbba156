// What a caller's callback may do with the interface, whatever its kind and whichever thread runs it: the calls that
// would wait for what that thread holds (making or deleting DDS readers, ending a session) answer an error at once,
// the others work, and the subscriptions go on as before.
#include <string_view>

#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

// The kinds of callback, as the test arms them.
constexpr const char* kData = "data callback";
constexpr const char* kDiagnosis = "diagnosis callback";
constexpr const char* kChange = "change callback";
constexpr const char* kState = "state callback";
constexpr const char* kWorks = "works";
constexpr const char* kRefused = "SER:IlegalCallInterface";
constexpr const char* kKept = "kept";

// One call that a callback makes: what it is, how it answered, and the answer it should give.
struct InsideCall {
    const char* what;
    std::function<std::string()> answer;
    const char* expected;
};

struct Answer {
    std::string text;
    std::chrono::steady_clock::duration took;
};

// The calls a callback of one kind makes on its first call after Arm, each timed. Every call returns; a refused one
// within kPrompt.
class CallsFromInside {
public:
    void Arm(const char* kind, std::vector<InsideCall> calls) {
        m_calls = std::move(calls);
        m_earlier = m_answers.Calls().size();
        m_kind = kind;
    }
    bool Began() const { return m_kind.load() == nullptr; }

    // In a callback of `kind`.
    void Run(const char* kind) {
        const char* armed = kind;
        if (!m_kind.compare_exchange_strong(armed, nullptr)) {
            return;
        }
        const std::vector<InsideCall> calls = m_calls;
        for (const InsideCall& call : calls) {
            const auto start = std::chrono::steady_clock::now();
            std::string text = call.answer();
            m_answers.Add({std::move(text), std::chrono::steady_clock::now() - start});
        }
    }

    // Waits for every answer (a call that hangs ends the process) and checks it.
    void Check(const std::string& kind) {
        if (!m_answers.WaitForCalls(m_earlier + m_calls.size(), kHung)) {
            EndHung(kind + ": " + m_calls[m_answers.Calls().size() - m_earlier].what);
        }
        const std::vector<Answer> answers = m_answers.Calls();
        for (std::size_t i = 0; i < m_calls.size(); ++i) {
            SCOPED_TRACE(kind + ": " + m_calls[i].what);
            const Answer& answer = answers[m_earlier + i];
            // A refusal answers at once; a request that works takes its exchange with the controller.
            if (std::string_view(m_calls[i].expected) != kWorks) {
                EXPECT_LT(answer.took, kPrompt);
            }
            EXPECT_NE(answer.text.find(m_calls[i].expected), std::string::npos) << answer.text;
        }
    }

private:
    std::atomic<const char*> m_kind{nullptr};  // the kind of callback that makes the calls, until one has begun
    std::vector<InsideCall> m_calls;
    std::size_t m_earlier = 0;  // answers of earlier runs
    Varnix::Testing::CallLog<Answer> m_answers;
};

class CallsFromCallbacks : public ExternalSessionTest {
protected:
    void SetUp() override {
        server = StartController();
        ASSERT_NE(server, nullptr);
        server->Model().Store("DiagFile", "DiagData", {"vector<uint8_t>", Sim::DiagnosisRecord(0x1007, 1000)});
        // The change callback of the last Connect is the process's.
        other = Connected({});
        session = Connected(
            [this](const std::string&, const std::vector<std::string>&, eSubChangeState) { inside.Run(kChange); });
        running.Mode = 1;
        running.VariableNames = {{"Prog::A"}};
        ASSERT_GT(session->Subscribe(running,
                                     [this](const std::string& topicId, const std::vector<AttributeInfo>& values) {
                                         samples.Add({topicId, values});
                                         inside.Run(kData);
                                     }),
                  0);
        topic = TopicOf(*server, running.TopicId);
        ASSERT_TRUE(Delivered());
    }

    void TearDown() override {
        // Only a refusal failed to destroy it.
        if (spare != nullptr) {
            SessionExternalService::DestroySessionExternal(spare);
        }
        ExternalSessionTest::TearDown();
    }

    SessionPtr Connected(SubChangeCallback onChange) {
        SessionPtr connected = NewSession(*server);
        ConnectInfo info = Info();
        EXPECT_GT(connected->Connect(info, std::move(onChange), Option()), 0);
        return connected;
    }

    // Publishes a value of the running subscription until a sample more has reached its callback.
    bool Delivered() {
        const std::size_t seen = samples.Calls().size();
        const std::int32_t value = 1;
        return PublishUntil(*server, topic, ListBody(topic, {"int32_t"}, {&value}),
                            [&] { return samples.Calls().size() > seen; });
    }

    // How a call answered: kWorks for a success, otherwise the result word's text.
    std::string Answered(std::int64_t result) const { return result > 0 ? kWorks : session->GetErrorDesc(result); }

    // The calls every callback makes: those that would wait for the DDS engine or for a session's threads are
    // refused, the others work; requests of `session` answer `ownRequests`.
    std::vector<InsideCall> Calls(const char* ownRequests = kWorks) {
        return {
            {"Subscribe",
             [this] {
                 SubscribeInfo more;
                 more.VariableNames = {{"Prog::B"}};
                 return Answered(session->Subscribe(more, {}));
             },
             kRefused},
            {"UnSubscribe of the running subscription",
             [this] { return Answered(session->UnSubscribe(running.TopicId)); }, kRefused},
            {"SubscribeDiag",
             [this] {
                 DiagSubscribeInfo diagnosis;
                 return Answered(session->SubscribeDiag(diagnosis, {}));
             },
             kRefused},
            {"Connect of another session",
             [this] {
                 ConnectInfo info = Info();
                 return Answered(spare->Connect(info, {}, Option()));
             },
             kRefused},
            {"DisConnect", [this] { return Answered(session->DisConnect()); }, kRefused},
            {"DisConnect of another session", [this] { return Answered(other->DisConnect()); }, kRefused},
            {"DestroySessionExternal",
             [this] {
                 const bool destroyed = SessionExternalService::DestroySessionExternal(spare);
                 return std::string(!destroyed && spare != nullptr ? kKept : "destroyed");
             },
             kKept},
            {"SetValues",
             [this] {
                 return Answered(session->SetValues({{"Prog::C", {7, 0, 0, 0}, "DINT"}}));
             },
             ownRequests},
            {"GetDiagData",
             [this] {
                 std::vector<DiagText> records;
                 return Answered(session->GetDiagData(1, records));
             },
             ownRequests},
            {"SetValues of another session",
             [this] {
                 return Answered(other->SetValues({{"Prog::C", {7, 0, 0, 0}, "DINT"}}));
             },
             kWorks},
            {"MonitorConnectState", [this] { return Answered(other->MonitorConnectState({})); }, kWorks},
        };
    }

    // Outlive the sessions, whose readers and threads call them.
    CallsFromInside inside;
    DataLog samples;
    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    SessionPtr other;
    ISessionExternal* spare = SessionExternalService::CreateSessionExternal();
    SubscribeInfo running;
    std::string topic;
};

// A data callback runs on the DDS engine's receive thread: a Subscribe or UnSubscribe from there would wait for that
// thread. They answer an error within a second, and the running subscription's samples keep coming.
TEST_F(CallsFromCallbacks, ADataCallbackIsRefusedSubscribeAndUnSubscribeAndItsSamplesGoOn) {
    inside.Arm(kData, Calls());
    ASSERT_TRUE(Delivered());
    inside.Check("data callback");

    EXPECT_TRUE(Delivered());
    EXPECT_TRUE(Delivered());
    EXPECT_GT(session->UnSubscribe(running.TopicId), 0);
    EXPECT_NE(spare, nullptr);
}

// The same holds in a diagnosis callback and in change callbacks on the DDS engine's threads and on a connecting
// caller's, and in the state callback that a DisConnect calls on its caller's thread, which may also replace itself;
// there the requests of the session being closed answer that it is not connected.
TEST_F(CallsFromCallbacks, EveryKindOfCallbackIsRefusedTheSameCalls) {
    ScriptRecordStream(*server);
    DiagSubscribeInfo diagnosis;
    ASSERT_GE(session->SubscribeDiag(diagnosis, [this](const std::string&, const std::string&,
                                                       const std::vector<DiagText>&) { inside.Run(kDiagnosis); }),
              0);
    const std::string diagnosisTopic = TopicOf(*server, diagnosis.TopicId);
    const std::vector<std::uint8_t> record = Sim::DiagnosisRecord(0x1007, 1000);
    ASSERT_TRUE(WaitUntil([&] { return server->Dds()->MatchedStateReaders(topic) == 1; }, 10s));

    inside.Arm(kDiagnosis, Calls());
    ASSERT_TRUE(PublishUntil(*server, diagnosisTopic, ListBody(diagnosisTopic, {"vector<uint8_t>"}, {&record}),
                             [&] { return inside.Began(); }));
    inside.Check("diagnosis callback");

    inside.Arm(kChange, Calls());
    ASSERT_TRUE(Varnix::Testing::RepeatUntil(
        [&] { return server->Dds()->PublishState(topic, kVariableChange, R"({"delete":"deleted"})"); },
        [&] { return inside.Began(); }, 20ms, 10s));
    inside.Check("change callback on a variable-change notice");

    inside.Arm(kChange, Calls());
    SessionPtr connecting = NewSession(*server);
    RunBounded("Connect", [&] {
        ConnectInfo info = Info();
        EXPECT_GT(
            connecting->Connect(
                info,
                [this](const std::string&, const std::vector<std::string>&, eSubChangeState) { inside.Run(kChange); },
                Option()),
            0);
    });
    inside.Check("change callback during Connect");

    ASSERT_GT(session->MonitorConnectState([this](const std::string&, std::string) { inside.Run(kState); }), 0);
    inside.Arm(kState, Calls("SER:NotConnected"));
    RunBounded("DisConnect", [&] { EXPECT_GT(session->DisConnect(), 0); });
    inside.Check("state callback during DisConnect");
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
