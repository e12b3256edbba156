// The data callback on the library's threads, fed by the controller's images over DDS, beside the host's timer
// passes, subscriptions and deletions; the host's writes beside the timer's reconnects.
#include <atomic>
#include <thread>

#include "ControllerNotices.h"
#include "LoadedPlugin.h"
#include "OverlapCheckedSession.h"
#include "PluginFixture.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

using PluginConcurrencyTest = PluginTest;

constexpr int kDevices = 4;
constexpr int kRounds = 24;

TEST_F(PluginConcurrencyTest, ValuesArriveWhileTimerPassesRunAndDevicesComeAndGo) {
    UseDds(std::chrono::milliseconds(2));
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    std::vector<DrvDeviceHandle> devices;
    std::vector<DrvBlockHandle> blocks;
    for (int i = 0; i < kDevices; ++i) {
        DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
        blocks.push_back(AddBlock(device, "MAIN.A" + std::to_string(i)));
        AddBlock(device, "MAIN.S" + std::to_string(i), "0", 16);
        Plugin().OnDeviceTimer(device);
        devices.push_back(device);
    }
    ASSERT_EQ(TopicsOf("127.0.0.1").size(), static_cast<std::size_t>(kDevices));
    const std::vector<std::string> sessions = {SessionOf("127.0.0.1")};
    ASSERT_TRUE(WaitForLog("SubscibeCallback use time [")) << "the first images arrive";
    HostDrv::SetRecording(false);

    // The data updates of the value blocks the host holds now.
    const auto updates = [&] {
        std::uint64_t sum = 0;
        for (DrvBlockHandle block : blocks) {
            const auto state = HostDrv::Block(block);
            sum += state ? state->dataUpdates : 0;
        }
        return sum;
    };

    std::atomic<bool> stop{false};
    // The controller's program: the values change every millisecond.
    std::thread writer([&] {
        std::uint8_t n = 0;
        while (!stop.load()) {
            for (int i = 0; i < kDevices + kRounds; ++i) {
                SetValue(*sim, "MAIN.A" + std::to_string(i), {"int32_t", {n, 1, 2, 3}});
                SetValue(*sim, "MAIN.S" + std::to_string(i), {"vector<uint8_t>", {'a', 'b', n}});
            }
            ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        for (DrvDeviceHandle device : devices) {
            Pass(device, round % 3 == 0 ? 31 : 1);
        }
        if (round % 6 == 5) {
            // One device goes, a new one comes and subscribes.
            DeleteDevice(devices.front());
            devices.erase(devices.begin());
            blocks.erase(blocks.begin());
            DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
            blocks.push_back(AddBlock(device, "MAIN.A" + std::to_string(kDevices + round)));
            Plugin().OnDeviceTimer(device);
            devices.push_back(device);
        }
        NotifyExecutionState(sessions.front(), round % 2 == 0);
        // The next round's passes begin once more values have arrived.
        const std::uint64_t before = updates();
        EXPECT_TRUE(HostDrv::WaitUntil([&] { return updates() > before; }, kWait)) << round;
    }
    EXPECT_TRUE(HostDrv::WaitUntil(
        [&] {
            const auto state = HostDrv::Block(blocks.front());
            return state && state->dataUpdates > 0;
        },
        kWait))
        << "the devices that came during the rounds receive values";
    stop = true;
    writer.join();
}

// The host writes from a thread of its own while the timer reconnects the link again and again: a write finds
// the link closed, the library reports it lost, and the next passes connect and subscribe anew beside the writes.
// No two calls of the link's session overlap.
TEST_F(PluginConcurrencyTest, WritesWhileTheTimerReconnects) {
    constexpr int kReconnects = 4;
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    Loaded().setSessionMaker(&OverlapCheckedSession::Make);
    const int overlapsBefore = OverlapCheckedSession::Overlaps();
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle block = AddBlock(device, "MAIN.W");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(DeviceStatus(device), 1);
    // Polled rather than awaited after every host call: the writes keep the host busy.
    const auto logged = [](const std::string& text, std::size_t count) {
        return Varnix::Testing::WaitUntil([&] { return LogsWith(text).size() >= count; }, kWait);
    };
    const auto count = [](const std::string& text) { return LogsWith(text).size(); };
    constexpr const char* kConnected = "device MonitorConnectState Success";
    constexpr const char* kSubscribed = "q7SubscribeThisDevice start";

    std::atomic<bool> writing{true};
    // The host's program: a write every 200 microseconds.
    std::thread host([&] {
        while (writing.load()) {
            Plugin().OnWriteCmd(device, block, 0, 0, "\x2a", 8);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < kReconnects; ++round) {
        const std::string session = SessionOf("127.0.0.1");
        const std::size_t connected = count(kConnected);
        const std::size_t subscribed = count(kSubscribed);
        sim->CloseConnections();
        ASSERT_TRUE(logged("session[" + session + "] connectState [10]", 1)) << round;
        Pass(device);
        ASSERT_TRUE(logged(kConnected, connected + 1)) << round;
        if (count(kSubscribed) == subscribed) {
            Pass(device);  // takes the reconnect that outlasted the pass which began it
        }
        ASSERT_EQ(count(kSubscribed), subscribed + 1) << round;
    }
    writing = false;
    host.join();
    EXPECT_FALSE(Requests(*sim, Sim::kSetAttributesRequest).empty());
    EXPECT_EQ(OverlapCheckedSession::Overlaps(), overlapsBefore) << "calls of the link's session overlapped";
}

}  // namespace
}  // namespace MardelTesting
