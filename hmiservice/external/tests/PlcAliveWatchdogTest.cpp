// The alive watchdog of sessions to Q8 controllers, fed by the simulated controller's alive-flag samples over
// DDS.
#include <time.h>

#include <optional>

#include "testsupport/LogCapture.h"
#include "SessionExternal.h"
#include "ExternalFixture.h"
#include "common/SteadyClock.h"

namespace Varnix::PF::External::Testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kWarnLevel = 3;

// Every state the connect-state callback reports, with the time it came.
class StateLog {
public:
    ConnectStateCallback Callback() {
        return [this](const std::string&, std::string state) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states.push_back(std::move(state));
            m_times.push_back(Utility::SteadyNowNs());
        };
    }
    std::vector<std::string> States() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    // On the clock of the sample stamps.
    std::int64_t FirstTime() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times.empty() ? 0 : m_times.front();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_states;
    std::vector<std::int64_t> m_times;
};

std::chrono::milliseconds ProcessCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::milliseconds(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

class PlcAliveWatchdog : public ExternalSessionTest {
protected:
    void SetUp() override {
        logs.Configure(1, kWarnLevel);
        Sim::ControllerConfig controller;
        controller.family = "Q8";
        controller.hwsku = "Q8-R";
        // Alive samples come often, so that one arrives between a lost link and the watchdog's next check.
        server = StartController(controller, 20ms);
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

    // Waits until the session's reader has stamped an alive sample.
    bool AliveSamplesArrive() {
        return WaitUntil([&] { return base->LastSampleTime().load() != 0; }, 10s);
    }

    // Collects log lines until `text` appears; the time it was first seen on the clock of the sample stamps, or
    // none within the time-out.
    std::optional<std::int64_t> LineSeen(const std::string& text, std::string& lines,
                                         std::chrono::milliseconds timeout) {
        std::optional<std::int64_t> seen;
        WaitUntil(
            [&] {
                lines += logs.Take();
                if (lines.find(text) != std::string::npos) {
                    seen = Utility::SteadyNowNs();
                }
                return seen.has_value();
            },
            timeout);
        return seen;
    }

    bool Connected() const { return server->OpenConnections() == 1; }

    Varnix::Testing::LogCapture logs;
    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    StateLog states;
    Service::SessionBase* base = nullptr;
};

TEST_F(PlcAliveWatchdog, ASteadyFlagKeepsTheSessionAndItsSilenceEndsIt) {
    Connect();
    ASSERT_TRUE(AliveSamplesArrive());
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(Connected());

    // A pause shorter than one and a half periods goes unremarked.
    server->Alive()->Pause();
    std::this_thread::sleep_for(400ms);
    server->Alive()->Resume();
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(Connected());
    EXPECT_EQ(logs.Take().find("Plc alive"), std::string::npos);

    // Ages count from the last sample that arrived.
    server->Alive()->Pause();
    std::string lines;
    const auto warned = LineSeen("Plc alive timestamp not steady!", lines, 5s);
    ASSERT_TRUE(warned);
    const std::int64_t lastSample = base->LastSampleTime().load();
    EXPECT_GT(*warned - lastSample, 750'000'000);
    ASSERT_TRUE(WaitUntil([&] { return !states.States().empty(); }, 5s));
    EXPECT_EQ(states.States(), std::vector<std::string>{"NotConnected"});
    EXPECT_GT(states.FirstTime() - lastSample, 1000'000'000);
    EXPECT_LT(states.FirstTime() - lastSample, 1500'000'000);
    ASSERT_TRUE(LineSeen("Plc alive timestamp expired, disconnect session!", lines, 1s));
    EXPECT_NE(lines.find("Varnix::PF::External::SessionExternal::Connect"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return !Connected(); }, 5s));
}

// While a sample is being handled its age is not judged, and the watchdog waits without spinning.
TEST_F(PlcAliveWatchdog, WaitsQuietlyWhileASampleIsHandled) {
    server->Alive()->Pause();
    Connect();
    base->SampleIdle().store(false);
    base->LastSampleTime().store(Utility::SteadyNowNs() - 5'000'000'000);
    std::this_thread::sleep_for(200ms);
    const auto cpuBefore = ProcessCpuTime();
    std::this_thread::sleep_for(1000ms);
    EXPECT_LT(ProcessCpuTime() - cpuBefore, 300ms);
    EXPECT_TRUE(Connected());

    base->SampleIdle().store(true);
    EXPECT_TRUE(WaitUntil([&] { return !Connected(); }, 2s));
}

TEST_F(PlcAliveWatchdog, NoSampleAtAllKeepsTheSessionAndDisconnectStopsTheWatchdog) {
    server->Alive()->Pause();
    Connect();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(Connected());
    const auto start = Clock::now();
    EXPECT_GT(session->DisConnect(), 0);
    EXPECT_LT(Clock::now() - start, 1500ms);
    logs.Take();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(logs.Take().find("Plc alive"), std::string::npos);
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
        logs.Take();
        server->CloseConnections();
        ASSERT_TRUE(WaitUntil([&] { return states.States().size() > before; }, 15s));
        EXPECT_EQ(states.States().back(), "NotConnected");
        EXPECT_EQ(states.States().size(), before + 1);
        EXPECT_NE(logs.Take().find("Plc alive timestamp expired, disconnect session!"), std::string::npos);
    }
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
    const auto took = Clock::now() - start;
    EXPECT_GT(took, 3900ms);
    EXPECT_LT(took, 6000ms);
    EXPECT_EQ(Subscribed(*server).size(), 5u);
    EXPECT_NE(logs.Take().find("PLCAliveFlag fail do disconnect!"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }, 5s));
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
