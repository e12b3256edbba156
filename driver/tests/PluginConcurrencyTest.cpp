// The data callback on the library's threads beside the host's timer passes, subscriptions and deletions.
#include <atomic>
#include <thread>

#include "ControllerNotices.h"
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

using PluginConcurrencyTest = PluginTest;

constexpr int kDevices = 4;
constexpr int kRounds = 24;
constexpr int kFeeders = 2;

TEST_F(PluginConcurrencyTest, ValuesArriveWhileTimerPassesRunAndDevicesComeAndGo) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    std::vector<DrvDeviceHandle> devices;
    for (int i = 0; i < kDevices; ++i) {
        DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
        AddBlock(device, "MAIN.A" + std::to_string(i));
        AddBlock(device, "MAIN.S" + std::to_string(i), "0", 16);
        Plugin().OnDeviceTimer(device);
        devices.push_back(device);
    }
    const std::vector<std::string> topics = TopicsOf("127.0.0.1");
    ASSERT_EQ(topics.size(), static_cast<std::size_t>(kDevices));
    const std::vector<std::string> sessions = {SessionOf("127.0.0.1")};
    HostDrv::SetRecording(false);

    std::atomic<bool> stop{false};
    std::atomic<long> deliveries{0};
    std::vector<std::thread> feeders;
    for (int f = 0; f < kFeeders; ++f) {
        feeders.emplace_back([&, f] {
            std::uint8_t n = 0;
            while (!stop.load()) {
                for (const std::string& topic : topics) {
                    DeliverValues(topic, {{"DINT", {n, 1, 2, 3}}, CountedString("abc", static_cast<std::uint8_t>(f))});
                    ++deliveries;
                }
                ++n;
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        for (DrvDeviceHandle device : devices) {
            Pass(device, round % 3 == 0 ? 31 : 1);
        }
        if (round % 6 == 5) {
            // One device goes, a new one comes and subscribes.
            DeleteDevice(devices.front());
            devices.erase(devices.begin());
            DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
            AddBlock(device, "MAIN.N" + std::to_string(round));
            Plugin().OnDeviceTimer(device);
            devices.push_back(device);
        }
        NotifyExecutionState(sessions.front(), round % 2 == 0);
    }
    stop = true;
    for (std::thread& feeder : feeders) {
        feeder.join();
    }
    EXPECT_GT(deliveries.load(), 0);
}

}  // namespace
}  // namespace MardelTesting
