// A long run of sessions of the exported interface on two simulated controllers, as an integrator's program uses them:
// one controller publishes its alive flag (family "Q8"), the other does not, each in a process of its own. Each session
// cycles Connect, MonitorConnectState, Subscribe, a write that its data callback sees come back, GetDiagData,
// UnSubscribe and DisConnect, and connects again at once when a call fails or a loss is reported. Meanwhile the
// controllers are stopped (SIGSTOP) and let go on, and killed and started again, in turn. The run reports the calls
// that went past their bound (ISessionExternal.h: what the DDS engine may take, and each reply's wait while the
// controller was down), the writes that a session's callback did not see while its controller ran, and the sessions
// that got no sample within a few seconds of their controller's return; a crash ends it as a crash does. A controller
// program that ends of itself (its DDS engine's crash, say) is reported with its output and started again. Its length
// keeps it out of the tests ctest runs: the README gives the command. ZV_STRESS_SECONDS sets its length (180),
// ZV_STRESS_SESSIONS the sessions per controller (2).
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "AliveWatchSupport.h"
#include "ControllerProgram.h"
#include "ExternalFixture.h"
#include "common/SteadyClock.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr int kDefaultSeconds = 180;
constexpr int kDefaultSessions = 2;
// Between two of the controllers' stops or restarts, and how long a stop lasts.
constexpr auto kRunning = 10s;
constexpr auto kStopped = 6s;
// From a controller's return until each of its sessions has seen a write of its own come back.
constexpr auto kBackWithin = 20s;
// How long a write waits to be seen in the data callback while the controller runs.
constexpr auto kWriteSeen = 5s;
// What a call may take beyond its bound on a loaded machine.
constexpr auto kLate = 5s;
// How often the controllers publish the values subscribed, besides as they change.
constexpr auto kDdsPeriod = 1000ms;

// What the DDS side may add to a call, whatever the engine does (ISessionExternal.h): a step of the call's own and one
// of another session's that it waits for.
constexpr auto kDdsStep = 30s;
// The longest of each call beside the replies' waits, which last while the controller is down and are counted apart.
const std::map<std::string, std::chrono::milliseconds> kBounds{
    {"Connect", 10s + 15s + 2 * 2s + 5 * kDdsStep},
    {"MonitorConnectState", 0s},
    {"Subscribe", 2 * kDdsStep},
    {"SetValues", 0s},
    {"GetDiagData", 0s},
    {"UnSubscribe", 2 * kDdsStep},
    {"DisConnect", 500ms + 10s + 10s + kDdsStep},
};

// The number in the environment variable; `otherwise` when it holds none above 0.
int Setting(const char* variable, int otherwise) {
    const char* text = std::getenv(variable);
    const int number = text == nullptr ? 0 : std::atoi(text);
    return number > 0 ? number : otherwise;
}

// The fixture's helpers, for the run's classes.
class SessionStress : public ExternalSessionTest {
public:
    using ExternalSessionTest::Identity;
    using ExternalSessionTest::Info;
    using ExternalSessionTest::OneVariable;
    using ExternalSessionTest::Option;
};

// A simulated controller in a process of its own, and how long it has been down (stopped or killed) in all.
class Controller {
public:
    Controller(const SessionStress::Identity& identity, bool aliveFlag)
        : m_child(identity.certificateFile, identity.keyFile, kUser, kPassword, Options(aliveFlag)),
          m_aliveFlag(aliveFlag) {}

    bool Start() { return m_child.Launch(); }
    void Stop() {
        m_child.Stop();
        Down();
    }
    void Continue() {
        m_child.Continue();
        Up();
    }
    bool Restart() {
        m_child.End();
        Down();
        const bool started = m_child.Launch();
        Up();
        return started;
    }
    // Nanoseconds of the steady clock the controller has been down, until now.
    std::int64_t DownNs() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_downNs + (m_downSince != 0 ? Utility::SteadyNowNs() - m_downSince : 0);
    }
    bool Running() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_downSince == 0;
    }
    std::int64_t ReturnedAt() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_returnedAt;
    }
    const ControllerProgram& Child() const { return m_child; }
    bool AliveFlag() const { return m_aliveFlag; }

private:
    static std::vector<std::string> Options(bool aliveFlag) {
        std::vector<std::string> options{"--dds-period", std::to_string(kDdsPeriod.count())};
        if (aliveFlag) {
            options.insert(options.end(), {"--family", "Q8", "--hwsku", "Q8-R"});
        }
        return options;
    }
    void Down() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_downSince == 0) {
            m_downSince = Utility::SteadyNowNs();
        }
    }
    void Up() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_returnedAt = Utility::SteadyNowNs();
        m_downNs += m_returnedAt - m_downSince;
        m_downSince = 0;
    }

    ControllerProgram m_child;
    const bool m_aliveFlag;
    mutable std::mutex m_mutex;
    std::int64_t m_downNs = 0;
    std::int64_t m_downSince = 0;
    std::int64_t m_returnedAt = 0;
};

// What the run found, told as it comes and in all at its end.
class Tally {
public:
    // Seconds since the run began, to lead a line of its output.
    std::string At() const {
        return std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begun).count()) +
               " s: ";
    }
    // A call took `took` while its controller was down for `down` of it.
    void Call(const std::string& name, std::chrono::nanoseconds took, std::chrono::nanoseconds down) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_calls;
        std::chrono::nanoseconds& longest = m_longest[name];
        longest = std::max(longest, took - down);
        if (took > kBounds.at(name) + down + kLate) {
            ++m_late;
            std::cout << At() << "past its bound: " << name << " took " << Seconds(took) << " s, " << Seconds(down)
                      << " s of it with the controller down" << std::endl;
        }
    }
    void Cycle() { ++m_cycles; }
    void WriteNotSeen(const std::string& session) {
        ++m_writesNotSeen;
        std::cout << At() << "write not seen while the controller ran: " << session << std::endl;
    }
    void ControllerEnded(const std::string& controller) {
        ++m_controllersEnded;
        std::cout << At() << "the " << controller << " controller's program ended of itself; started again"
                  << std::endl;
    }
    void WithoutSamples(const std::string& session) {
        ++m_withoutSamples;
        std::cout << At() << "no sample within " << kBackWithin.count() << " s of the controller's return: " << session
                  << std::endl;
    }
    void Report() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::cout << "cycles " << m_cycles.load() << ", calls " << m_calls << ", past their bound " << m_late
                  << ", writes not seen " << m_writesNotSeen.load() << ", sessions without samples "
                  << m_withoutSamples.load() << ", controller programs ended of themselves "
                  << m_controllersEnded.load() << std::endl;
        for (const auto& [name, longest] : m_longest) {
            std::cout << "longest " << name << " beside the controller's downtime: " << Seconds(longest) << " s"
                      << std::endl;
        }
        EXPECT_EQ(m_late, 0) << "calls past their bound";
        EXPECT_EQ(m_writesNotSeen.load(), 0) << "writes not seen while the controller ran";
        EXPECT_EQ(m_withoutSamples.load(), 0) << "sessions without samples after their controller's return";
        EXPECT_EQ(m_controllersEnded.load(), 0) << "controller programs that ended of themselves";
        EXPECT_GT(m_cycles.load(), 0);
    }

private:
    static double Seconds(std::chrono::nanoseconds span) { return std::chrono::duration<double>(span).count(); }

    const std::chrono::steady_clock::time_point m_begun = std::chrono::steady_clock::now();
    std::mutex m_mutex;
    long m_calls = 0;
    long m_late = 0;
    std::map<std::string, std::chrono::nanoseconds> m_longest;
    std::atomic<long> m_cycles{0};
    std::atomic<long> m_writesNotSeen{0};
    std::atomic<long> m_withoutSamples{0};
    std::atomic<long> m_controllersEnded{0};
};

// One session of the program's, cycling on a thread of its own until the run ends.
class StressSession {
public:
    StressSession(std::string name, Controller& controller, Tally& tally, std::string variable)
        : m_name(std::move(name)),
          m_controller(controller),
          m_tally(tally),
          m_variable(std::move(variable)),
          m_session(SessionExternalService::CreateSessionExternal()) {
        m_session->SetPort(controller.Child().Port(), controller.Child().DdsPort());
    }
    ~StressSession() { Join(); }
    StressSession(const StressSession&) = delete;
    StressSession& operator=(const StressSession&) = delete;

    void Start(const std::atomic<bool>& running) {
        m_thread = std::thread([this, &running] {
            while (running.load()) {
                Cycle();
            }
            Timed("DisConnect", [&] { return m_session->DisConnect(); });
        });
    }
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    const std::string& Name() const { return m_name; }
    Controller& Of() const { return m_controller; }
    // Nanoseconds of the steady clock when the session last saw one of its writes come back.
    std::int64_t LastSeen() const { return m_lastSeen.load(); }

private:
    // Runs the call, timed against its bound; its result.
    std::int64_t Timed(const std::string& name, const std::function<std::int64_t()>& call) {
        const std::int64_t down = m_controller.DownNs();
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t result = call();
        m_tally.Call(name, std::chrono::steady_clock::now() - start,
                     std::chrono::nanoseconds(m_controller.DownNs() - down));
        return result;
    }

    void Cycle() {
        ConnectInfo info = SessionStress::Info();
        if (m_controller.AliveFlag()) {
            info.Family = "Q8";
            info.HWSKU = "Q8-R";
        }
        const auto endCycle = [&] { Timed("DisConnect", [&] { return m_session->DisConnect(); }); };
        if (Timed("Connect", [&] { return m_session->Connect(info, {}, SessionStress::Option()); }) <= 0 ||
            Timed("MonitorConnectState",
                  [&] { return m_session->MonitorConnectState([](const std::string&, const std::string&) {}); }) <= 0) {
            endCycle();
            return;
        }
        SubscribeInfo subscription = SessionStress::OneVariable(m_variable);
        if (Timed("Subscribe", [&] {
                return m_session->Subscribe(subscription,
                                            [this](const std::string&, const std::vector<AttributeInfo>& values) {
                                                if (!values.empty() && values.front().Value == m_expected.Get()) {
                                                    m_lastSeen = Utility::SteadyNowNs();
                                                }
                                            });
            }) <= 0) {
            endCycle();
            return;
        }
        Write();
        std::vector<DiagText> records;
        Timed("GetDiagData", [&] { return m_session->GetDiagData(1, records); });
        Timed("UnSubscribe", [&] { return m_session->UnSubscribe(subscription.TopicId); });
        endCycle();
        m_tally.Cycle();
    }

    // Writes the next value of the session's variable and waits until its data callback has seen it.
    void Write() {
        const std::int32_t value = ++m_written;
        std::vector<std::uint8_t> bytes(4);
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        m_expected.Set(bytes);
        const std::int64_t asked = Utility::SteadyNowNs();
        const std::int64_t down = m_controller.DownNs();
        if (Timed("SetValues", [&] { return m_session->SetValues({{m_variable, bytes, "DINT"}}); }) <= 0) {
            return;
        }
        const bool seen = WaitUntil([&] { return m_lastSeen.load() > asked; }, kWriteSeen);
        if (!seen && m_controller.DownNs() == down && m_controller.Running()) {
            m_tally.WriteNotSeen(m_name);
        }
    }

    // The bytes the session's last write wrote, read by its data callback.
    class Expected {
    public:
        void Set(std::vector<std::uint8_t> bytes) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes = std::move(bytes);
        }
        std::vector<std::uint8_t> Get() const {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_bytes;
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<std::uint8_t> m_bytes;
    };

    const std::string m_name;
    Controller& m_controller;
    Tally& m_tally;
    const std::string m_variable;
    Expected m_expected;  // outlives the session, whose callbacks read it
    std::atomic<std::int64_t> m_lastSeen{0};
    std::int32_t m_written = 0;
    SessionPtr m_session;
    std::thread m_thread;
};

TEST_F(SessionStress, SessionsCycleWhileTheirControllersStopGoOnAndRestart) {
    const auto length = std::chrono::seconds(Setting("ZV_STRESS_SECONDS", kDefaultSeconds));
    const int perController = Setting("ZV_STRESS_SESSIONS", kDefaultSessions);
    const Varnix::Testing::TempDir folder;
    const Identity identity = SharedIdentity(folder);  // one pin trusts both, also once started again
    Controller watched(identity, true);
    Controller plain(identity, false);
    ASSERT_TRUE(watched.Start());
    ASSERT_TRUE(plain.Start());
    setenv("ZV_TLS_PIN_SHA256", watched.Child().Fingerprint().c_str(), 1);

    Tally tally;
    std::atomic<bool> running{true};
    std::vector<std::unique_ptr<StressSession>> sessions;
    for (Controller* controller : {&watched, &plain}) {
        for (int i = 0; i < perController; ++i) {
            const std::string name =
                std::string(controller == &watched ? "Q8" : "plain") + " session " + std::to_string(i);
            sessions.push_back(std::make_unique<StressSession>(name, *controller, tally,
                                                               "Stress::V" + std::to_string(sessions.size())));
        }
    }
    for (const auto& session : sessions) {
        session->Start(running);
    }

    // The controllers stop and go on, and restart, in turn; after each return every session of the controller sees its
    // writes again.
    const auto end = std::chrono::steady_clock::now() + length;
    for (int event = 0; std::chrono::steady_clock::now() + kRunning + kStopped + kBackWithin < end; ++event) {
        std::this_thread::sleep_for(kRunning);
        Controller& target = event % 2 == 0 ? watched : plain;
        const bool restart = event % 4 >= 2;
        std::cout << tally.At() << (restart ? "restarting " : "stopping ")
                  << (&target == &watched ? "the Q8" : "the plain") << " controller" << std::endl;
        if (restart) {
            ASSERT_TRUE(target.Restart());
        } else {
            target.Stop();
            std::this_thread::sleep_for(kStopped);
            target.Continue();
        }
        const std::int64_t returned = target.ReturnedAt();
        for (const auto& session : sessions) {
            // The sessions of a controller whose program ended are not counted: it did not return.
            if (&session->Of() == &target && !WaitUntil([&] { return session->LastSeen() > returned; }, kBackWithin) &&
                !target.Child().Ended()) {
                tally.WithoutSamples(session->Name());
            }
        }
        for (Controller* controller : {&watched, &plain}) {
            if (controller->Child().Ended()) {
                tally.ControllerEnded(controller == &watched ? "Q8" : "plain");
                ASSERT_TRUE(controller->Restart());
            }
        }
    }
    running = false;
    for (const auto& session : sessions) {
        session->Join();
    }
    tally.Report();
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
