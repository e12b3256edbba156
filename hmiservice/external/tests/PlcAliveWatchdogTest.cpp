// The alive watchdog of sessions to Q8 controllers, fed the way the DDS readers feed it: by stamping the
// session's last-sample time.
#include <time.h>

#include "common/tests/LogCapture.h"
#include "external/SessionExternal.h"
#include "external/tests/ExternalFixture.h"
#include "service/SteadyClock.h"

namespace Varnix::PF::External::Testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kWarnLevel = 3;

// Every state the connect-state callback reports.
class StateLog {
public:
    ConnectStateCallback Callback() {
        return [this](const std::string&, std::string state) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states.push_back(std::move(state));
        };
    }
    std::vector<std::string> States() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_states;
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
        server = StartController(controller);
        ASSERT_NE(server, nullptr);
        session = NewSession(*server);
    }
    void TearDown() override {
        StopStamps();
        session.reset();
        ExternalSessionTest::TearDown();
    }

    void Connect() {
        ConnectInfo info = Info();
        ASSERT_GT(session->Connect(info, {}, Option()), 0);
        ASSERT_GT(session->MonitorConnectState(states.Callback()), 0);
        base = static_cast<SessionExternal*>(session.get())->GetSessionBase();
    }

    // Stamps the last-sample time every period, as alive samples arriving would.
    void StartStamps(std::chrono::milliseconds period) {
        stamping = true;
        stamper = std::thread([this, period] {
            while (stamping) {
                base->LastSampleTime().store(Service::SteadyNowNs());
                lastStamp = Clock::now();
                std::this_thread::sleep_for(period);
            }
        });
    }
    void StopStamps() {
        stamping = false;
        if (stamper.joinable()) {
            stamper.join();
        }
    }
    bool Connected() const { return server->OpenConnections() == 1; }

    Varnix::PF::Testing::LogCapture logs;
    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    StateLog states;
    Service::SessionBase* base = nullptr;
    std::thread stamper;
    std::atomic<bool> stamping{false};
    std::atomic<Clock::time_point> lastStamp{};
};

TEST_F(PlcAliveWatchdog, DisconnectsWhenTheSamplesStop) {
    Connect();
    StartStamps(200ms);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(Connected());
    EXPECT_EQ(logs.Take().find("Plc alive"), std::string::npos);

    StopStamps();
    const Clock::time_point last = lastStamp.load();
    ASSERT_TRUE(WaitUntil([&] { return !Connected(); }, 5s));
    const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last);
    EXPECT_GT(silence, 1000ms);
    EXPECT_LT(silence, 2000ms);
    const std::string lines = logs.Take();
    EXPECT_NE(lines.find("Plc alive timestamp not steady!"), std::string::npos);
    EXPECT_NE(lines.find("Plc alive timestamp expired, disconnect session!"), std::string::npos);
    EXPECT_NE(lines.find("Varnix::PF::External::SessionExternal::Connect"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return !states.States().empty(); }, 1s));
    EXPECT_EQ(states.States(), std::vector<std::string>{"NotConnected"});
}

// While a sample is being handled its age is not judged, and the watchdog waits without spinning.
TEST_F(PlcAliveWatchdog, WaitsQuietlyWhileASampleIsHandled) {
    Connect();
    base->SampleIdle().store(false);
    base->LastSampleTime().store(Service::SteadyNowNs() - 5'000'000'000);
    std::this_thread::sleep_for(200ms);
    const auto cpuBefore = ProcessCpuTime();
    std::this_thread::sleep_for(1000ms);
    EXPECT_LT(ProcessCpuTime() - cpuBefore, 300ms);
    EXPECT_TRUE(Connected());

    base->SampleIdle().store(true);
    EXPECT_TRUE(WaitUntil([&] { return !Connected(); }, 2s));
}

TEST_F(PlcAliveWatchdog, NoSampleAtAllKeepsTheSessionAndDisconnectStopsTheWatchdog) {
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

// A lost link is reported through the watchdog's disconnect, not by the monitor.
TEST_F(PlcAliveWatchdog, ALostLinkIsReportedByTheWatchdog) {
    Connect();
    server->CloseConnections();
    ASSERT_TRUE(WaitUntil([&] { return !states.States().empty(); }, 15s));
    EXPECT_EQ(states.States(), std::vector<std::string>{"NotConnected"});
    EXPECT_NE(logs.Take().find("Plc alive timestamp expired, disconnect session!"), std::string::npos);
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
