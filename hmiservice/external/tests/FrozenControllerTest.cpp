// A controller that publishes its alive flag stops as a whole (SIGSTOP) for longer than the lease of the client's DDS
// participant, and goes on (SIGCONT). Its sessions hear of the stop from their alive watchdogs, and connect again at
// once each time they hear "NotConnected", one by one, as a program does with a loss report. The DDS side their
// watchdogs found silent is not taken again: the Connects after the stop make a new one (under load the engine was
// seen to deliver nothing more on the old one, whose sessions never all let go of it), and the sessions are connected
// and get the controller's samples again within a few seconds once it goes on.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AliveTiming.h"
#include "AliveWatchSupport.h"
#include "ControllerProgram.h"
#include "ExternalFixture.h"
#include "SessionExternal.h"
#include "testsupport/ScopedSetting.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr int kSessions = 3;
// Past the lease of the client's participant (15 s), as in the stop that was seen to leave the DDS side silent.
constexpr auto kStopped = 16s;
// From the controller going on until every session gets its samples again.
constexpr auto kBackWithin = 10s;
// How long a session then stays connected with samples: past the watchdog's allowance for the first sample.
constexpr auto kStaysFor = 4s;

// A session of the program's that connects with `info` and connects again on a thread of the program's own each time
// its state callback hears "NotConnected", until the program ends it.
class Reconnecting {
public:
    Reconnecting(const ControllerProgram& controller, const ConnectInfo& info, const ConnectOption& option)
        : m_session(SessionExternalService::CreateSessionExternal()), m_info(info), m_option(option) {
        m_session->SetPort(controller.Port(), controller.DdsPort());
        m_thread = std::thread([this] { Run(); });
    }
    ~Reconnecting() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_thread.join();
        m_session->DisConnect();
    }
    Reconnecting(const Reconnecting&) = delete;
    Reconnecting& operator=(const Reconnecting&) = delete;

    // Nanoseconds of the steady clock of the last sample the connected session got; 0 while none.
    std::int64_t LastSample() const {
        return static_cast<SessionExternal*>(m_session.get())->GetSessionBase()->LastSampleTime().load();
    }
    bool Connected() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connected;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_ending) {
            if (m_connected) {
                m_changed.wait(lock, [&] { return m_ending || !m_connected; });
                continue;
            }
            lock.unlock();
            const bool connected = m_session->Connect(m_info, {}, m_option) > 0 &&
                                   m_session->MonitorConnectState([this](const std::string&, const std::string& state) {
                                       if (state == "NotConnected") {
                                           std::lock_guard<std::mutex> lost(m_mutex);
                                           m_connected = false;
                                           m_changed.notify_all();
                                       }
                                   }) > 0;
            lock.lock();
            m_connected = connected;
        }
    }

    SessionPtr m_session;
    ConnectInfo m_info;
    const ConnectOption m_option;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    bool m_ending = false;
    std::thread m_thread;
};

class FrozenController : public ExternalSessionTest {
protected:
    // Counts the controller's DDS sides made.
    void SetUp() override {
        Service::ClientSubDriver::GetInstance()->SetParticipantFactory([this](const std::string& stationKey) {
            ++sidesMade;
            return DDSAgent::NorthCLIParticipantFactory()(stationKey);
        });
    }
    void TearDown() override {
        Service::ClientSubDriver::GetInstance()->SetParticipantFactory(DDSAgent::NorthCLIParticipantFactory());
        ExternalSessionTest::TearDown();
    }

    // Connects that meet the stopped controller fail soon, and the monitor finds closed connections soon.
    static Service::SessionTiming QuickConnects() {
        Service::SessionTiming timing = ShortenedSession();
        timing.handshakeDeadline = 2s;
        return timing;
    }

    Varnix::Testing::ScopedSetting<Utility::Tunable<Service::SessionTiming>> sessionTiming{
        Service::SessionTimingSetting(), QuickConnects()};
    const Varnix::Testing::TempDir folder;
    const Identity identity = SharedIdentity(folder);
    ControllerProgram controller{
        identity.certificateFile, identity.keyFile, kUser, kPassword, {"--family", "Q8", "--hwsku", "Q8-R"}};
    std::atomic<int> sidesMade{0};
};

TEST_F(FrozenController, SessionsConnectingAgainOneByOneGetItsSamplesSoonAfterItGoesOn) {
    ASSERT_TRUE(controller.Launch());
    setenv("ZV_TLS_PIN_SHA256", controller.Fingerprint().c_str(), 1);
    ConnectInfo info = Info();
    info.Family = "Q8";
    info.HWSKU = "Q8-R";
    std::vector<std::unique_ptr<Reconnecting>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(std::make_unique<Reconnecting>(controller, info, Option()));
    }

    const auto allGetSamplesSince = [&](std::int64_t since) {
        return std::all_of(sessions.begin(), sessions.end(), [&](const std::unique_ptr<Reconnecting>& session) {
            return session->Connected() && session->LastSample() > since;
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return allGetSamplesSince(0); }, kHung));
    ASSERT_EQ(sidesMade.load(), 1) << "the sessions share the controller's DDS side";
    // A subscription of the process's keeps the side through the stop, as a session does whose readers are not deleted
    // yet when the others connect again.
    const std::string stationKey = "127.0.0.1:" + std::to_string(controller.DdsPort());
    SubscriptionRefData holding;
    holding.Name = "holding";
    holding.TopicId = "Holding";
    const std::uint32_t version = Service::SessionBase::kClientModelVersion;
    ASSERT_GT(Service::ClientSubDriver::GetInstance()->CreateReader(
                  stationKey, holding, std::vector<std::string>{"<xml/>", "Sample"},
                  [](const std::string&, const std::vector<AttributeData>&) {}, &version,
                  std::make_shared<Service::SampleStamps>()),
              0);

    ASSERT_TRUE(controller.Stop());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return std::none_of(sessions.begin(), sessions.end(),
                                [](const std::unique_ptr<Reconnecting>& session) { return session->Connected(); });
        },
        kHung))
        << "the watchdogs report the stop";
    EXPECT_TRUE(Varnix::Testing::HoldsFor([] { return true; }, kStopped));
    controller.Continue();
    const std::int64_t resumed = Utility::SteadyNowNs();

    EXPECT_TRUE(WaitUntil([&] { return allGetSamplesSince(resumed); }, kBackWithin))
        << "every session gets the controller's samples again";
    EXPECT_TRUE(Varnix::Testing::HoldsFor(
        [&] {
            return std::all_of(sessions.begin(), sessions.end(),
                               [](const std::unique_ptr<Reconnecting>& session) { return session->Connected(); });
        },
        kStaysFor))
        << "and stays connected";
    EXPECT_GE(sidesMade.load(), 2) << "the side found silent is not taken again";
    sessions.clear();
    Service::ClientSubDriver::GetInstance()->DeleteReader(stationKey, holding.Name);  // went with the silent side
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
