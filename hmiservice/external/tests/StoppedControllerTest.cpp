// A controller that publishes its alive flag stops while the program's calls and callbacks wait on it: its flag pauses
// and it answers no more requests, or its connections close, while a data callback is held on the controller's
// receive thread. The alive watchdog reports the stop within its bounds all the same, and the calls waiting for the
// controller fail. Once it has reported a session's loss, no callback of that session begins.
#include <algorithm>
#include <cstddef>

#include "AliveTiming.h"
#include "AliveWatchSupport.h"
#include "ExternalFixture.h"
#include "SessionExternal.h"
#include "testsupport/ScopedSetting.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr auto kSamplePeriod = 20ms;
// Far above the samples' period, so that a loaded machine's delays are not taken for silence.
constexpr auto kExpireAge = 2000ms;
constexpr auto kHandlingAllowance = 1000ms;
// What the watchdog states: the ages, the held callback's time left out up to the allowance, and a second for a busy
// machine.
constexpr auto kReportBound = kExpireAge + kHandlingAllowance + 1s;

AliveTiming ShortenedAlive() {
    return {.firstSampleAllowance = 5000ms,
            .checkPause = 10ms,
            .warnAge = kExpireAge * 3 / 4,
            .expireAge = kExpireAge,
            .subscribePause = 200ms,
            .handlingAllowance = kHandlingAllowance};
}

// A session of the test's, with what its callbacks saw.
struct Link {
    StateLog states;  // outlives the session, which reports to it until it is destroyed
    SessionPtr session;
    Service::SessionBase* base = nullptr;
    std::string topic;  // the controller topic of its variable subscription

    bool Reported() const {
        const std::vector<std::string> seen = states.States();
        return std::find(seen.begin(), seen.end(), "NotConnected") != seen.end();
    }
};

class StoppedController : public ExternalSessionTest {
protected:
    void SetUp() override {
        server = StartController(AliveFlagController(), kSamplePeriod);
        ASSERT_NE(server, nullptr);
        server->Model().Store("DiagFile", "DiagData", {"vector<uint8_t>", Sim::DiagnosisRecord(0x1007, 1000)});
    }

    // A connected session that reports its states, once its alive samples come; with `onData`, subscribed to a
    // variable whose samples go there. Kept to the end of the test, as the callbacks it registered may be the
    // process's.
    Link& Open(DataCallback onData = {}) {
        Link& link = *links.emplace_back(std::make_unique<Link>());
        link.session = NewSession(*server);
        link.base = static_cast<SessionExternal*>(link.session.get())->GetSessionBase();
        ConnectInfo info = Info();
        info.Family = "Q8";
        info.HWSKU = "Q8-R";
        EXPECT_GT(link.session->Connect(info, {}, Option()), 0);
        EXPECT_GT(link.session->MonitorConnectState(link.states.Callback()), 0);
        if (onData) {
            SubscribeOn(link, std::move(onData));
        }
        EXPECT_TRUE(WaitUntil([&] { return link.base->LastSampleTime().load() != 0; }, kHung));
        return link;
    }

    // Subscribes the link to a variable whose samples go to `onData`.
    void SubscribeOn(Link& link, DataCallback onData) {
        SubscribeInfo watched = OneVariable("Prog::A");
        EXPECT_GT(link.session->Subscribe(watched, std::move(onData)), 0);
        link.topic = TopicOf(*server, watched.TopicId);
    }

    // Publishes on the link's topic until `arrived()` holds.
    bool PublishOn(const Link& link, const std::function<bool()>& arrived) {
        const std::int32_t value = 1;
        return PublishUntil(*server, link.topic, ListBody(link.topic, {"int32_t"}, {&value}), arrived);
    }

    // The controller answers no more requests of the type from now on.
    void AnswerNoMore(std::uint32_t requestType) {
        Sim::ScriptedAnswer silent;
        silent.requestType = requestType;
        silent.silent = true;
        silent.times = 0;
        server->Script(silent);
    }

    // Waits until the controller has taken `count` requests of the type.
    bool Received(std::uint32_t requestType, std::size_t count) {
        return server->WaitForRequests(
            [&](const std::vector<Sim::RecordedRequest>& requests) {
                return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& each) {
                           return each.request.requestType == requestType;
                       })) >= count;
            },
            kHung);
    }

    Varnix::Testing::ScopedSetting<Utility::Tunable<Service::SessionTiming>> sessionTiming{
        Service::SessionTimingSetting(), ShortenedSession()};
    Varnix::Testing::ScopedSetting<Utility::Tunable<AliveTiming>> aliveTiming{AliveTimingSetting(), ShortenedAlive()};
    std::unique_ptr<Sim::Server> server;
    std::vector<std::unique_ptr<Link>> links;
};

// How the program's call and the data callback meet while the controller stops.
enum class Meeting { CallbackWaitsForTheCallersMutex, CallInsideTheCallback };

struct StopCase {
    const char* what;
    Meeting meeting;
    std::uint32_t unanswered;  // the request the controller takes and answers no more
    std::function<std::int64_t(ISessionExternal&)> call;
};

// What one case's program and data callback share: the program's mutex, and its call that the controller leaves
// waiting, with its answer and the time that came.
struct Program {
    std::mutex mutex;
    std::atomic<bool> armed{false};
    std::atomic<bool> held{false};  // the armed data callback has begun
    ISessionExternal* session = nullptr;
    std::atomic<bool> answered{false};
    std::int64_t answer = 0;
    std::int64_t answeredAt = 0;

    void Call(const StopCase& stop) {
        answer = stop.call(*session);
        answeredAt = Utility::SteadyNowNs();
        answered = true;
    }
};

TEST_F(StoppedController, ItsWaitingCallFailsAndItIsReportedWithinTheBoundWhileADataCallbackIsHeld) {
    const std::vector<StopCase> cases{
        {"the data callback waits for the mutex that the caller of SetValues holds",
         Meeting::CallbackWaitsForTheCallersMutex, Sim::kSetAttributesRequest, WriteOneValue},
        {"the data callback waits for the mutex that the caller of GetDiagData holds",
         Meeting::CallbackWaitsForTheCallersMutex, Sim::kGetAttributesRequest, ReadDiagnosis},
        {"the data callback calls SetValues", Meeting::CallInsideTheCallback, Sim::kSetAttributesRequest,
         WriteOneValue},
    };
    std::vector<std::unique_ptr<Program>> programs;  // kept as long as the callbacks that use them
    for (const StopCase& stop : cases) {
        SCOPED_TRACE(stop.what);
        server->ClearScripts();
        server->Alive()->Resume();
        Program& program = *programs.emplace_back(std::make_unique<Program>());
        Link& link = Open([&program, stop](const std::string&, const std::vector<AttributeInfo>&) {
            if (!program.armed.exchange(false)) {
                return;
            }
            program.held = true;
            if (stop.meeting == Meeting::CallInsideTheCallback) {
                program.Call(stop);
            } else {
                const std::lock_guard<std::mutex> lock(program.mutex);
            }
        });
        program.session = link.session.get();
        const std::size_t requests = RequestCount(*server, stop.unanswered);
        AnswerNoMore(stop.unanswered);

        std::thread caller;
        // A call that still waits when the case ends ends with the controller's connections: the test fails, but does
        // not hang.
        struct Unwind {
            Sim::Server& server;
            const Program& program;
            std::thread& caller;
            ~Unwind() {
                if (!program.answered.load()) {
                    server.CloseConnections();
                }
                if (caller.joinable()) {
                    caller.join();
                }
            }
        } unwind{*server, program, caller};
        if (stop.meeting == Meeting::CallInsideTheCallback) {
            program.armed = true;
            ASSERT_TRUE(PublishOn(link, [&] { return program.held.load(); }));
            ASSERT_TRUE(Received(stop.unanswered, requests + 1));
        } else {
            std::atomic<bool> locked{false};
            caller = std::thread([&] {
                const std::lock_guard<std::mutex> lock(program.mutex);
                locked = true;
                program.Call(stop);
            });
            ASSERT_TRUE(WaitUntil([&] { return locked.load(); }, kHung));
            ASSERT_TRUE(Received(stop.unanswered, requests + 1));
            program.armed = true;
            ASSERT_TRUE(PublishOn(link, [&] { return program.held.load(); }));
        }
        // The controller stops with the callback held: no sample of the session can be handled after the one whose
        // callback waits.
        server->Alive()->Pause();
        const std::int64_t lastSample = link.base->LastSampleTime().load();

        const bool seen = WaitUntil([&] { return program.answered.load() && link.Reported(); }, kHung);
        if (!seen) {
            server->CloseConnections();
        }
        if (!WaitUntil([&] { return program.answered.load(); }, kHung)) {
            EndHung("the call once the controller's connections closed");
        }
        if (caller.joinable()) {
            caller.join();
        }
        EXPECT_TRUE(seen);
        EXPECT_LT(program.answer, 0);
        EXPECT_LE(program.answeredAt - lastSample, Nanoseconds(kReportBound));
        ASSERT_TRUE(WaitUntil([&] { return link.Reported(); }, kHung));
        EXPECT_EQ(link.states.States().front(), "NotConnected");
        EXPECT_LE(link.states.FirstTime() - lastSample, Nanoseconds(kReportBound));
        RunBounded("DisConnect of the stopped controller's session", [&] { link.session->DisConnect(); });
    }
}

// The controller's connections close while one session's data callback is held for up to 20 s: every session of the
// controller, that one among them, hears of its loss once the monitor has found it, long before the callback returns.
TEST_F(StoppedController, ItsClosedConnectionsAreReportedWithinTheBoundWhileOneSessionsCallbackIsHeld) {
    // The ages leave the held callback out for longer than it is held: only the lost link can be reported in time.
    AliveTiming ages = ShortenedAlive();
    ages.handlingAllowance = 60s;
    const Varnix::Testing::ScopedSetting<Utility::Tunable<AliveTiming>> allowance{AliveTimingSetting(), ages};
    // The monitor's heartbeat finds the connection closed at the latest at its second send; two seconds more for a
    // busy machine.
    const Service::SessionTiming monitor = ShortenedSession();
    const auto lossBound = 2 * (monitor.heartbeatIdle + monitor.monitorPeriod) + 2s;
    constexpr int kOthers = 3;
    constexpr auto kHeldFor = 20s;

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    Link& slow = Open([&](const std::string&, const std::vector<AttributeInfo>&) {
        std::unique_lock<std::mutex> lock(mutex);
        holding = !released;
        changed.notify_all();
        changed.wait_for(lock, kHeldFor, [&] { return released; });
    });
    std::vector<Link*> sessions{&slow};
    for (int i = 0; i < kOthers; ++i) {
        sessions.push_back(&Open({}));
    }
    ASSERT_TRUE(PublishOn(slow, [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return holding;
    }));

    const std::int64_t lost = Utility::SteadyNowNs();
    server->CloseConnections();
    const bool seen = WaitUntil(
        [&] {
            return std::all_of(sessions.begin(), sessions.end(), [](const Link* link) { return link->Reported(); });
        },
        kHung);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(seen);
    for (const Link* link : sessions) {
        SCOPED_TRACE(link == &slow ? "the session whose callback is held" : "another session");
        ASSERT_TRUE(link->Reported());
        EXPECT_EQ(link->states.States().front(), "NotConnected");
        EXPECT_LE(link->states.FirstTime() - lost, Nanoseconds(lossBound));
    }
    for (const Link* link : sessions) {
        RunBounded("DisConnect of a closed session", [&] { link->session->DisConnect(); });
    }
}

// The value a call of a one-variable subscription took: the int32 published.
std::int32_t PublishedValue(const std::vector<AttributeInfo>& values) {
    std::uint32_t value = 0;
    if (!values.empty()) {
        const std::vector<std::uint8_t>& bytes = values.front().Value;
        for (std::size_t i = 0; i < bytes.size() && i < sizeof value; ++i) {
            value |= std::uint32_t{bytes[i]} << (8 * i);
        }
    }
    return static_cast<std::int32_t>(value);
}

// The watchdog reports a lost link before it waits for the session's callbacks under way, and no call of the session's
// data callback begins from then on, while the samples of its topic still reach another session of the controller. A
// call begun before the report may still run when "NotConnected" is heard: what that callback uses may go once the
// session's DisConnect or destruction, made on a thread of the program's own, has returned, not on the report. The
// connection-state callback takes its time over the report, as a program's may, so that the samples that come
// meanwhile would reach the data callback.
TEST_F(StoppedController, NoDataCallbackOfALostSessionBeginsOnceTheWatchdogHasReportedTheLoss) {
    DataLog witnessed;
    DataLog taken;
    Link& witness = Open(witnessed.Callback());
    Link& lost = Open();
    // The controller answers the lost session's subscription with the witness's topic: one reader takes each sample for
    // both sessions, and hands it to their callbacks one sample after the other.
    server->Script({.requestType = Sim::kSubscribeRequest, .topicId = witness.topic});
    SubscribeOn(lost, taken.Callback());
    ASSERT_EQ(lost.topic, witness.topic);

    // The witness's calls when the report came; the report ends once the witness has taken three samples more.
    std::atomic<std::size_t> reportedAt{0};
    std::atomic<bool> reported{false};
    ASSERT_GT(lost.session->MonitorConnectState([&](const std::string&, const std::string& state) {
        if (state != "NotConnected" || reported.load()) {
            return;
        }
        const std::size_t seen = witnessed.Calls().size();
        reportedAt = seen;
        witnessed.WaitForCalls(seen + 3, kHung);
        reported = true;
    }),
              0);
    // Each sample carries a value above the one before, so that a call tells which sample it took.
    std::int32_t value = 0;
    const auto publish = [&] {
        ++value;
        return server->Dds()->PublishValue(witness.topic, ListBody(witness.topic, {"int32_t"}, {&value}));
    };
    ASSERT_TRUE(Varnix::Testing::RepeatUntil(
        publish, [&] { return !taken.Calls().empty() && !witnessed.Calls().empty(); }, kSamplePeriod, kHung));

    // The controller closes the lost session's connection on its write; the witness keeps the topic.
    server->Script({.requestType = Sim::kSetAttributesRequest, .close = true});
    EXPECT_LT(WriteOneValue(*lost.session), 0);
    ASSERT_TRUE(Varnix::Testing::RepeatUntil(
        publish, [&] { return reported.load(); }, kSamplePeriod, kHung));
    RunBounded("DisConnect of the lost session", [&] { lost.session->DisConnect(); });

    // The witness's second sample after the report began was handed on only once the witness had taken the first,
    // after the report had begun: the lost session's data callback takes neither it nor any later one.
    const auto witnessCalls = witnessed.Calls();
    ASSERT_GT(witnessCalls.size(), reportedAt + 1);
    const std::int32_t handedAfterReport = PublishedValue(witnessCalls[reportedAt + 1].second);
    const auto takenCalls = taken.Calls();
    ASSERT_FALSE(takenCalls.empty());
    for (const auto& [topicId, values] : takenCalls) {
        EXPECT_LT(PublishedValue(values), handedAfterReport) << "a data callback begun after the report";
    }
    RunBounded("DisConnect of the witness", [&] { witness.session->DisConnect(); });
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
