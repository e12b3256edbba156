// Sessions of two controllers that connect at the same moment from two threads, their DDS sides made at once: every
// session connects and gets its controller's values, and the ThreadSanitizer build finds no race between the makings.
// The controllers run as programs of their own, so that the sessions' DDS sides are the first participants the test's
// process makes.
#include <latch>

#include "ControllerProgram.h"
#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

// The controllers' DDS sides are made at the same moment: the first two makings each wait, up to kHung, until both
// have begun. The product's factory makes them.
class SimultaneousConnect : public ExternalSessionTest {
protected:
    void SetUp() override {
        Service::ClientSubDriver::GetInstance()->SetParticipantFactory(
            [this, make = DDSAgent::NorthCLIParticipantFactory()](const std::string& stationKey) {
                if (++m_makings <= 2) {
                    // Without a pause, so that both go on together.
                    const auto deadline = std::chrono::steady_clock::now() + kHung;
                    while (m_makings.load() < 2 && std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::yield();
                    }
                }
                return make(stationKey);
            });
    }
    void TearDown() override {
        Service::ClientSubDriver::GetInstance()->SetParticipantFactory(DDSAgent::NorthCLIParticipantFactory());
        ExternalSessionTest::TearDown();
    }

private:
    std::atomic<int> m_makings{0};
};

TEST_F(SimultaneousConnect, TwoControllersConnectedAtOnceFromTwoThreads) {
    const Varnix::Testing::TempDir folder;
    const Identity identity = SharedIdentity(folder);
    const std::vector<std::string> options = {"--tick", "Prog::A", "--dds-period", "100"};
    ControllerProgram controllers[] = {{identity.certificateFile, identity.keyFile, kUser, kPassword, options},
                                       {identity.certificateFile, identity.keyFile, kUser, kPassword, options}};
    for (ControllerProgram& controller : controllers) {
        ASSERT_TRUE(controller.Launch());
    }
    setenv("ZV_TLS_PIN_SHA256", controllers[0].Fingerprint().c_str(), 1);
    // Two sessions of each controller, connected and subscribed in turn on the controller's own thread. The logs of
    // their values outlive them all: a data callback may serve the others as the process's.
    DataLog values[4];
    struct Link {
        ControllerProgram* controller;
        DataLog* values;
        SessionPtr session;
        std::int64_t connected = 0;
        std::int64_t subscribed = 0;
    };
    Link links[] = {{&controllers[0], &values[0]},
                    {&controllers[0], &values[1]},
                    {&controllers[1], &values[2]},
                    {&controllers[1], &values[3]}};
    for (Link& link : links) {
        link.session.reset(SessionExternalService::CreateSessionExternal());
        ASSERT_GT(link.session->SetPort(link.controller->Port(), link.controller->DdsPort()), 0);
    }
    std::latch start(2);
    const auto connect = [&](std::size_t first) {
        start.arrive_and_wait();
        for (Link* link : {&links[first], &links[first + 1]}) {
            ConnectInfo info = Info();
            link->connected = link->session->Connect(info, {}, Option());
            SubscribeInfo subscribe = OneVariable("Prog::A");
            link->subscribed = link->session->Subscribe(subscribe, link->values->Callback());
        }
    };
    std::jthread second(connect, 2);
    connect(0);
    second.join();

    for (Link& link : links) {
        SCOPED_TRACE(link.controller->Port());
        EXPECT_GT(link.connected, 0);
        EXPECT_GT(link.subscribed, 0);
        EXPECT_TRUE(WaitUntil([&] { return !link.values->Calls().empty(); }, kHung));
    }
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
