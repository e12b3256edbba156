// The alive watchdog of sessions to Q8 controllers, fed by the simulated controller's alive-flag samples over
// DDS, on shortened timing.
#include <time.h>

#include <optional>

#include "testsupport/LogCapture.h"
#include "SessionExternal.h"
#include "ExternalFixture.h"
#include "AliveWatchSupport.h"
#include "common/SteadyClock.h"
#include "AliveTiming.h"
#include "service/SessionTiming.h"
#include "testsupport/ScopedSetting.h"

namespace Varnix::PF::External::Testing {
namespace {

using Clock = std::chrono::steady_clock;
using Varnix::Testing::HoldsFor;

constexpr unsigned kWarnLevel = 3;
constexpr auto kSamplePeriod = 20ms;
constexpr auto kAlivePeriod = 50ms;
constexpr auto kCheckPause = 10ms;
// Far above what the readers' match takes on a loaded machine, so that no age is judged before the first sample.
constexpr auto kFirstSampleAllowance = 5000ms;
// Far above the samples' period, so that a loaded machine's delays are not taken for silence.
constexpr auto kWarnAge = 400ms;
constexpr auto kExpireAge = 2000ms;
constexpr auto kSubscribePause = 200ms;

// The product's ages and allowance, checked often.
AliveTiming ProductAges() {
    AliveTiming timing;
    timing.checkPause = kCheckPause;
    return timing;
}

AliveTiming ShortenedAlive() {
    return {.firstSampleAllowance = kFirstSampleAllowance,
            .checkPause = kCheckPause,
            .warnAge = kWarnAge,
            .expireAge = kExpireAge,
            .subscribePause = kSubscribePause};
}

std::chrono::milliseconds ProcessCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::milliseconds(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

class PlcAliveWatchdog : public ExternalSessionTest {
protected:
    void SetUp() override {
        logs.Configure(1, kWarnLevel);
        // Alive samples come often, so that one arrives between a lost link and the watchdog's next check.
        server = StartController(AliveFlagController(), kSamplePeriod);
        ASSERT_NE(server, nullptr);
        session = NewSession(*server);
    }
    void TearDown() override {
        session.reset();
        ExternalSessionTest::TearDown();
    }

    void Connect() {
        ConnectInfo info = Info();
        ASSERT_GT(session->Connect(info, {}, Option()), 0);
        ASSERT_GT(session->MonitorConnectState(states.Callback()), 0);
        base = static_cast<SessionExternal*>(session.get())->GetSessionBase();
    }

    // Stamps the session as its readers do with a sample `ago` old.
    void StampSample(std::chrono::milliseconds ago) {
        Service::SampleStamps& stamps = base->Stamps();
        const Service::ReceiveClockPtr clock = stamps.Clock();
        const std::int64_t now = Utility::SteadyNowNs();
        const Service::ReceiveClock::Reading reading = clock ? clock->Read() : Service::ReceiveClock::Reading{now, now};
        stamps.idleAtSample.store(reading.idleNs - Nanoseconds(ago));
        stamps.lastSampleTime.store(reading.steadyNs - Nanoseconds(ago));
    }

    // Waits until the session's reader has stamped an alive sample.
    bool AliveSamplesArrive() {
        return WaitUntil([&] { return base->LastSampleTime().load() != 0; }, 10s);
    }

    // Waits until alive samples have kept coming for `span` from now.
    bool SamplesKeepComingFor(std::chrono::milliseconds span) {
        const std::int64_t until = Utility::SteadyNowNs() + Nanoseconds(span);
        return WaitUntil([&] { return base->LastSampleTime().load() > until; }, span + 10s);
    }

    // Adds what was logged since the last look to `lines`.
    void TakeLines() {
        if (logs.Ring().Count() != 0) {
            lines += logs.Take();
        }
    }

    // Collects log lines until `text` appears; the time it was first seen on the clock of the sample stamps, or
    // none within the time-out.
    std::optional<std::int64_t> LineSeen(const std::string& text, std::chrono::milliseconds timeout) {
        std::optional<std::int64_t> seen;
        WaitUntil(
            [&] {
                TakeLines();
                if (lines.find(text) != std::string::npos) {
                    seen = Utility::SteadyNowNs();
                }
                return seen.has_value();
            },
            timeout);
        return seen;
    }

    // True while the watchdog has logged nothing.
    bool NoWatchdogLine() {
        TakeLines();
        return lines.find("Plc alive") == std::string::npos;
    }

    bool Connected() const { return server->OpenConnections() == 1; }

    Varnix::Testing::ScopedSetting<Utility::Tunable<Service::SessionTiming>> sessionTiming{
        Service::SessionTimingSetting(), ShortenedSession()};
    Varnix::Testing::ScopedSetting<Utility::Tunable<AliveTiming>> aliveTiming{AliveTimingSetting(), ShortenedAlive()};
    Varnix::Testing::LogCapture logs;
    std::string lines;  // logged so far
    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    StateLog states;
    Service::SessionBase* base = nullptr;
};

TEST_F(PlcAliveWatchdog, ASteadyFlagKeepsTheSessionAndItsSilenceEndsIt) {
    Connect();
    ASSERT_TRUE(AliveSamplesArrive());
    // Until the first sample the watch allows for the readers' match, far beyond the warning age here: what is logged
    // from now on was logged of the samples that came.
    TakeLines();
    lines.clear();
    ASSERT_TRUE(SamplesKeepComingFor(2 * kWarnAge));
    EXPECT_TRUE(NoWatchdogLine());
    EXPECT_TRUE(Connected());

    // A pause shorter than the warning age goes unremarked.
    server->Alive()->Pause();
    const std::int64_t paused = base->LastSampleTime().load();
    ASSERT_TRUE(WaitUntil([&] { return Utility::SteadyNowNs() - paused > Nanoseconds(kWarnAge / 4); }, 10s));
    server->Alive()->Resume();
    ASSERT_TRUE(SamplesKeepComingFor(2 * kWarnAge));
    EXPECT_TRUE(NoWatchdogLine());
    EXPECT_TRUE(Connected());

    // Ages count from the last sample that arrived: a warning past the warning age, the disconnect past the
    // expiry age.
    server->Alive()->Pause();
    const auto warned = LineSeen("Plc alive timestamp not steady!", 10s);
    ASSERT_TRUE(warned);
    const std::int64_t lastSample = base->LastSampleTime().load();
    EXPECT_GT(*warned - lastSample, Nanoseconds(kWarnAge));
    ASSERT_TRUE(WaitUntil([&] { return !states.States().empty(); }, 10s));
    EXPECT_EQ(states.States(), std::vector<std::string>{"NotConnected"});
    EXPECT_GT(states.FirstTime() - lastSample, Nanoseconds(kExpireAge));
    ASSERT_TRUE(LineSeen("Plc alive timestamp expired, disconnect session!", 1s));
    EXPECT_LT(lines.find("Plc alive timestamp not steady!"), lines.find("Plc alive timestamp expired"));
    EXPECT_NE(lines.find("Varnix::PF::External::SessionExternal::Connect"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return !Connected(); }, 5s));
}

// A handling under way on the controller's receive thread (a callback held there) holds the watch back without
// spinning, for the handling allowance only: past it the age counts again, and the silent controller is reported.
TEST_F(PlcAliveWatchdog, AHandlingUnderWayHoldsTheWatchBackQuietlyForTheAllowanceOnly) {
    AliveTiming held = ShortenedAlive();
    held.handlingAllowance = 20 * kAlivePeriod;
    const Varnix::Testing::ScopedSetting<Utility::Tunable<AliveTiming>> allowance{AliveTimingSetting(), held};
    server->Alive()->Pause();
    Connect();
    const Service::ReceiveClock::Handling handling(*base->Stamps().Clock());
    StampSample(0ms);
    const std::int64_t stamped = base->LastSampleTime().load();
    const auto span = held.handlingAllowance + kExpireAge / 2;
    const auto cpuBefore = ProcessCpuTime();
    EXPECT_TRUE(HoldsFor([&] { return states.States().empty() && Connected(); }, span));
    EXPECT_LT(ProcessCpuTime() - cpuBefore, span / 3);

    ASSERT_TRUE(WaitUntil([&] { return !states.States().empty(); }, 10s));
    EXPECT_EQ(states.States(), std::vector<std::string>{"NotConnected"});
    EXPECT_GT(states.FirstTime() - stamped, Nanoseconds(held.handlingAllowance + kExpireAge));
    EXPECT_TRUE(WaitUntil([&] { return !Connected(); }, 5s));
}

// A flag that never sends is silence as well: until the first sample the ages count from the connect, with the
// allowance for the readers' match.
TEST_F(PlcAliveWatchdog, AFlagSilentFromTheConnectEndsTheSession) {
    AliveTiming quick = ShortenedAlive();
    quick.firstSampleAllowance = 500ms;
    const Varnix::Testing::ScopedSetting<Utility::Tunable<AliveTiming>> allowance{AliveTimingSetting(), quick};
    server->Alive()->Pause();
    const std::int64_t connecting = Utility::SteadyNowNs();
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return !states.States().empty(); }, 10s));
    EXPECT_EQ(states.States(), std::vector<std::string>{"NotConnected"});
    EXPECT_GT(states.FirstTime() - connecting, Nanoseconds(quick.firstSampleAllowance + kExpireAge));
    ASSERT_TRUE(LineSeen("Plc alive timestamp expired, disconnect session!", 1s));
    EXPECT_LT(lines.find("Plc alive timestamp not steady!"), lines.find("Plc alive timestamp expired"));
    EXPECT_TRUE(WaitUntil([&] { return !Connected(); }, 5s));
}

// With the product's ages, a first sample that comes past the expiry age, as one may while the readers match, keeps
// the session, and the ages count from it.
TEST_F(PlcAliveWatchdog, AFirstSampleLaterThanTheExpiryAgeKeepsTheSession) {
    const Varnix::Testing::ScopedSetting<Utility::Tunable<AliveTiming>> product{AliveTimingSetting(), ProductAges()};
    server->Alive()->Pause();
    Connect();
    EXPECT_TRUE(HoldsFor([&] { return states.States().empty(); }, 1500ms));
    server->Alive()->Resume();
    ASSERT_TRUE(AliveSamplesArrive());
    ASSERT_TRUE(SamplesKeepComingFor(2 * AliveTiming{}.expireAge));
    EXPECT_TRUE(states.States().empty());
    EXPECT_TRUE(Connected());

    server->Alive()->Pause();
    ASSERT_TRUE(WaitUntil([&] { return !states.States().empty(); }, 10s));
    EXPECT_EQ(states.States(), std::vector<std::string>{"NotConnected"});
}

// A data callback of one session that takes long holds up the samples of every session of its controller on the
// receive thread: that wait does not count against the others, which stay connected, with the product's ages.
TEST_F(PlcAliveWatchdog, OneSessionsLongCallbackLeavesItsControllersOtherSessionsConnected) {
    const Varnix::Testing::ScopedSetting<Utility::Tunable<AliveTiming>> product{AliveTimingSetting(), ProductAges()};
    Connect();
    ASSERT_TRUE(AliveSamplesArrive());

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    SessionPtr slow = NewSession(*server);
    ConnectInfo info = Info();
    ASSERT_GT(slow->Connect(info, {}, Option()), 0);
    SubscribeInfo watched = OneVariable("Prog::A");
    ASSERT_GT(slow->Subscribe(watched,
                              [&](const std::string&, const std::vector<AttributeInfo>&) {
                                  std::unique_lock<std::mutex> lock(mutex);
                                  holding = !released;
                                  changed.notify_all();
                                  changed.wait(lock, [&] { return released; });
                              }),
              0);
    const std::string topic = TopicOf(*server, watched.TopicId);
    const std::int32_t value = 1;
    ASSERT_TRUE(PublishUntil(*server, topic, ListBody(topic, {"int32_t"}, {&value}), [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return holding;
    }));

    EXPECT_TRUE(HoldsFor([&] { return states.States().empty() && server->OpenConnections() == 2; }, 1500ms));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(SamplesKeepComingFor(2 * AliveTiming{}.expireAge));
    EXPECT_TRUE(states.States().empty());
    EXPECT_EQ(server->OpenConnections(), 2);
}

TEST_F(PlcAliveWatchdog, DisconnectStopsTheWatchdogBeforeTheFirstSample) {
    server->Alive()->Pause();
    Connect();
    const auto start = Clock::now();
    EXPECT_GT(session->DisConnect(), 0);
    EXPECT_LT(Clock::now() - start, 5s);
    TakeLines();
    lines.clear();
    // A stamp the watchdog would find expired, were it still running.
    StampSample(10 * kExpireAge);
    EXPECT_TRUE(HoldsFor([&] { return NoWatchdogLine(); }, 10 * kCheckPause));
}

// A lost link is reported through the watchdog's disconnect, not by the monitor: before any alive sample, and
// while alive samples still arrive over DDS.
TEST_F(PlcAliveWatchdog, ALostLinkIsReportedByTheWatchdog) {
    for (const bool publishing : {false, true}) {
        SCOPED_TRACE(publishing ? "alive samples go on" : "no alive sample");
        publishing ? server->Alive()->Resume() : server->Alive()->Pause();
        session = NewSession(*server);
        Connect();
        if (publishing) {
            ASSERT_TRUE(AliveSamplesArrive());
        }
        const std::size_t before = states.States().size();
        TakeLines();
        lines.clear();
        server->CloseConnections();
        ASSERT_TRUE(WaitUntil([&] { return states.States().size() > before; }, 10s));
        EXPECT_EQ(states.States().back(), "NotConnected");
        EXPECT_EQ(states.States().size(), before + 1);
        TakeLines();
        EXPECT_NE(lines.find("Plc alive timestamp expired, disconnect session!"), std::string::npos);
    }
}

// A program that connects again once a request has lost the link, before the watchdog has closed it: the watch of the
// lost link ends before the connect, and neither fails it nor closes the link it makes. The watchdog looks seldom
// here and the controller answers the connect late, so that the old watch looks while the program connects.
TEST_F(PlcAliveWatchdog, AConnectMadeBeforeTheWatchdogClosedTheLostLinkKeepsItsNewLink) {
    AliveTiming seldom = ShortenedAlive();
    seldom.checkPause = 300ms;
    const Varnix::Testing::ScopedSetting<Utility::Tunable<AliveTiming>> pause{AliveTimingSetting(), seldom};
    Connect();
    ASSERT_TRUE(AliveSamplesArrive());
    server->Script({.requestType = Sim::kSetAttributesRequest, .close = true});
    server->Script({.requestType = Sim::kSessionRequest, .delay = 3 * seldom.checkPause});
    EXPECT_LT(WriteOneValue(*session), 0);
    ASSERT_TRUE(WaitUntil([&] { return base->Stamps().linkLost.load(); }, 10s)) << "the monitor finds the loss";

    ConnectInfo info = Info();
    ASSERT_GT(session->Connect(info, {}, Option()), 0);
    EXPECT_TRUE(HoldsFor([&] { return states.States().size() <= 1 && Connected(); }, 2 * kExpireAge));
    EXPECT_EQ(states.States(), std::vector<std::string>{"NotConnected"});
    EXPECT_GT(WriteOneValue(*session), 0);
}

TEST_F(PlcAliveWatchdog, ARefusedAliveFlagIsTriedThreeTimes) {
    Sim::ScriptedAnswer refuse;
    refuse.requestType = Sim::kSubscribeRequest;
    refuse.skip = 2;  // the change topic and the execution state
    refuse.times = 3;
    refuse.result = Sim::ResultCodes::Error(Sim::ResultCodes::kAttributeNameError);
    server->Script(refuse);
    ConnectInfo info = Info();
    const auto start = Clock::now();
    EXPECT_LT(session->Connect(info, {}, Option()), 0);
    EXPECT_GE(Clock::now() - start, 2 * kSubscribePause) << "a pause before each further try";
    EXPECT_EQ(Subscribed(*server).size(), 5u);
    TakeLines();
    EXPECT_NE(lines.find("PLCAliveFlag fail do disconnect!"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }, 5s));
}

// What the library does when no test sets its timing.
TEST(LibraryTiming, IsTheProductsOwnByDefault) {
    const Service::SessionTiming session = Service::SessionTimingSetting().Get();
    EXPECT_EQ(session.connectWait, 10s);
    EXPECT_EQ(session.handshakeDeadline, 15s);
    EXPECT_EQ(session.monitorPeriod, 3s);
    EXPECT_EQ(session.heartbeatIdle, 3s);
    const AliveTiming alive = AliveTimingSetting().Get();
    EXPECT_EQ(alive.firstSampleAllowance, 2s);
    EXPECT_EQ(alive.checkPause, 100ms);
    EXPECT_EQ(alive.warnAge, 750ms);
    EXPECT_EQ(alive.expireAge, 1000ms);
    EXPECT_EQ(alive.subscribePause, 2s);
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
