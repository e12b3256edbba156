// The data callback on the library's threads, fed by the controller's images over DDS, beside the host's timer
// passes, subscriptions and deletions.
#include <atomic>
#include <thread>

#include "ControllerNotices.h"
#include "PluginFixture.h"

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

    std::atomic<bool> stop{false};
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
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    writer.join();
    EXPECT_GT(HostDrv::Block(blocks.front())->dataUpdates, 0u);
}

}  // namespace
}  // namespace MardelTesting
