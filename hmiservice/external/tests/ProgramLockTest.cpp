// A program that holds its own mutex while it makes a request on a thread of its own, and whose callbacks take that
// mutex, as a program on the exported interface may: the controller closes the link on the request. The request fails
// at once, whether a data callback waits for the mutex meanwhile or the state callback is to hear of the loss; the loss
// is reported from the session's monitor once the mutex is free, and the session disconnects as usual.
#include <optional>

#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

// What a request that answers at once may take.
constexpr auto kAnswered = 2s;

// Which of the program's callbacks takes its mutex.
enum class Taker { DataCallback, StateCallback };

struct LockCase {
    const char* what;
    Taker taker;
    std::uint32_t closedOn;  // the request type on which the controller closes the link
    std::function<std::int64_t(ISessionExternal&)> request;
};

class ProgramLock : public ExternalSessionTest {
protected:
    void SetUp() override {
        server = StartController();
        ASSERT_NE(server, nullptr);
        server->Model().Store("DiagFile", "DiagData", {"vector<uint8_t>", Sim::DiagnosisRecord(0x1007, 1000)});
    }

    // A connected session whose state and data callbacks take the program's mutex as `taker` says.
    void Prepare(Taker taker) {
        session = NewSession(*server);
        ConnectInfo info = Info();
        ASSERT_GT(session->Connect(info, {}, Option()), 0);
        ASSERT_GT(session->MonitorConnectState([this, taker](const std::string&, std::string state) {
            if (taker == Taker::StateCallback) {
                const std::lock_guard<std::mutex> lock(programMutex);
            }
            states.Add(std::move(state));
        }),
                  0);
        SubscribeInfo watched = OneVariable("Prog::A");
        ASSERT_GT(session->Subscribe(watched,
                                     [this, taker](const std::string&, const std::vector<AttributeInfo>&) {
                                         if (taker == Taker::DataCallback) {
                                             waiting = true;
                                             const std::lock_guard<std::mutex> lock(programMutex);
                                         }
                                     }),
                  0);
        topic = TopicOf(*server, watched.TopicId);
    }

    // Makes `request` on a thread of the program's while the test holds the mutex; its answer, or none when it had not
    // returned within kAnswered. The mutex is let go after that wait, so that a request that waits for it ends anyway.
    std::optional<std::int64_t> AnswerWhileLocked(std::unique_lock<std::mutex>& held,
                                                  const std::function<std::int64_t(ISessionExternal&)>& request) {
        std::atomic<bool> returned{false};
        std::int64_t answer = 0;
        std::thread program([&] {
            answer = request(*session);
            returned = true;
        });
        const bool inTime = WaitUntil([&] { return returned.load(); }, kAnswered);
        held.unlock();
        if (!WaitUntil([&] { return returned.load(); }, kHung)) {
            EndHung("the request once the mutex was free");
        }
        program.join();
        return inTime ? std::optional(answer) : std::nullopt;
    }

    std::mutex programMutex;
    std::atomic<bool> waiting{false};  // a data callback waits for the mutex
    Varnix::Testing::CallLog<std::string> states;
    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    std::string topic;
};

TEST_F(ProgramLock, ARequestThatLosesTheLinkAnswersAtOnceWhileTheProgramHoldsItsMutex) {
    const std::vector<LockCase> cases{
        {"data callback, SetValues", Taker::DataCallback, Sim::kSetAttributesRequest, WriteOneValue},
        {"data callback, GetDiagData", Taker::DataCallback, Sim::kGetAttributesRequest, ReadDiagnosis},
        {"state callback, SetValues", Taker::StateCallback, Sim::kSetAttributesRequest, WriteOneValue},
        {"state callback, GetDiagData", Taker::StateCallback, Sim::kGetAttributesRequest, ReadDiagnosis},
    };
    for (const LockCase& each : cases) {
        SCOPED_TRACE(each.what);
        ASSERT_NO_FATAL_FAILURE(Prepare(each.taker));
        Sim::ScriptedAnswer close;
        close.requestType = each.closedOn;
        close.close = true;
        server->Script(close);
        const std::size_t reported = states.Calls().size();

        std::unique_lock<std::mutex> held(programMutex);
        waiting = false;
        if (each.taker == Taker::DataCallback) {
            const std::int32_t value = 1;
            ASSERT_TRUE(
                PublishUntil(*server, topic, ListBody(topic, {"int32_t"}, {&value}), [&] { return waiting.load(); }));
        }
        const std::optional<std::int64_t> answer = AnswerWhileLocked(held, each.request);
        ASSERT_TRUE(answer.has_value()) << "no answer within " << kAnswered.count() << " s";
        EXPECT_LT(*answer, 0);

        // The monitor reports the loss, on its own thread, once the mutex is free.
        ASSERT_TRUE(states.WaitForCalls(reported + 1, kHung));
        EXPECT_EQ(states.Calls()[reported], "DisConnected");
        RunBounded("DisConnect after the lost request", [&] { EXPECT_GT(session->DisConnect(), 0); });
        EXPECT_EQ(states.Calls().back(), "NotConnected");
        EXPECT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }, kHung));
        session.reset();
    }
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
