// A long run of failovers of a redundant pair, both ways, with writes, as a host runs the plug-in: the simulated
// controller program serves the pair, a few devices are on it (each member holds a session of each), and the host's
// timer passes every 200 ms on the plug-in's own clock. Each round the Active member stops; the other one has to be in
// charge of every device within a few seconds (a write is answered 0 and reads back from it), and no write answered 0
// is lost; then the stopped member comes back as Backup, every device's link to it connects again and subscribes,
// without the device shown lost, and the next round stops the member in charge. Its length keeps it out of the tests
// ctest runs: the README gives the command. ZV_FAILOVERS sets the number of failovers (200), ZV_FAILOVER_DEVICES that
// of devices (2).
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ControllerProcess.h"
#include "PluginFixture.h"
#include "testsupport/Listeners.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kDefaultFailovers = 200;
constexpr int kDefaultDevices = 2;
constexpr std::chrono::milliseconds kTimerPeriod{200};
// From the stop of the Active member until the other one is in charge of every device.
constexpr std::chrono::seconds kInCharge{6};
// From the return of the stopped member until every device's link to it has connected and subscribed again.
constexpr std::chrono::seconds kBackAsBackup{20};
// Stops the first and the second member; the next two bring them back.
const int kStopFirstMember = SIGRTMIN + 1;
const int kBringBackFirstMember = SIGRTMIN + 3;

// The number in the environment variable; `otherwise` when it holds none above 0.
int Setting(const char* variable, int otherwise) {
    const char* text = std::getenv(variable);
    const int number = text == nullptr ? 0 : std::atoi(text);
    return number > 0 ? number : otherwise;
}

std::size_t LinesWith(const std::string& text) { return PluginTest::LogsWith(text).size(); }

// The log lines of a link to `address` that tell that it has connected, and that it has subscribed a topic.
std::string Connected(const std::string& address) {
    return "[Success][" + address + "] device MonitorConnectState Success";
}
std::string Subscribed(const std::string& address) { return "   IP " + address + "]]]"; }

// A device was shown not connected since the calls were last cleared.
bool AnyShownLost() {
    const auto calls = HostDrv::Calls();
    return std::any_of(calls.begin(), calls.end(), [](const HostDrv::HostCall& call) {
        return call.function == "Drv_UpdateDevStatus" && call.value == 0;
    });
}

Bytes Counted(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

class FailoverStress : public PluginTest {
protected:
    struct Device {
        DrvDeviceHandle handle = nullptr;
        DrvBlockHandle counter = nullptr;  // MAIN.V, which the controller counts up
        DrvBlockHandle written = nullptr;  // a variable of the device's own, which the run writes
        Bytes done;                        // the last value a write of this round was answered 0 for
    };

    // Runs the host's timer over every device, calling `afterPass` after each round of calls, until `ready`; false
    // when `within` passed first.
    bool TimerUntil(
        const std::function<bool()>& ready, std::chrono::milliseconds within,
        const std::function<void()>& afterPass = [] {}) {
        return Varnix::Testing::RepeatUntil(
            [&] {
                for (const Device& device : devices) {
                    Pass(device.handle, 0);
                }
                afterPass();
                return true;
            },
            ready, kTimerPeriod, within);
    }

    bool Every(const std::function<bool(const Device&)>& holds) const {
        return std::all_of(devices.begin(), devices.end(), holds);
    }

    ControllerProcess controller;
    std::vector<Device> devices;
};

TEST_F(FailoverStress, EveryFailoverPutsTheNewActiveInCharge) {
    const int failovers = Setting("ZV_FAILOVERS", kDefaultFailovers);
    const int deviceCount = Setting("ZV_FAILOVER_DEVICES", kDefaultDevices);
    std::string error;
    const std::uint16_t ddsPort = Varnix::Testing::ReusablePort();
    ASSERT_TRUE(controller.Start(kUser, kPassword, error,
                                 {"--pair", "--dds-port", std::to_string(ddsPort), "--tick", "MAIN.V"}))
        << error;
    TrustController(controller.Fingerprint(), controller.Port(), ddsPort);
    for (int i = 0; i < deviceCount; ++i) {
        Device& device = devices.emplace_back();
        device.handle = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
        device.counter = AddBlock(device.handle, "MAIN.V");
        device.written = AddBlock(device.handle, "MAIN.W" + std::to_string(i));
        Plugin().OnDeviceTimer(device.handle);
    }
    ASSERT_TRUE(TimerUntil([&] { return Every([](const Device& d) { return BlockUpdates(d.counter) > 0; }); }, kWait))
        << "values of the Active member arrive";

    std::uint32_t nextValue = 1;
    int writesDone = 0;
    int writesRefused = 0;
    int rolesReadAgain = 0;
    std::chrono::milliseconds slowest{0};
    std::chrono::milliseconds total{0};
    int active = 0;
    for (int failover = 1; failover <= failovers; ++failover) {
        SCOPED_TRACE("failover " + std::to_string(failover) + " from " + Sim::RedundantPair::Address(active));
        HostDrv::ClearCalls();
        for (Device& device : devices) {
            device.done.clear();
        }
        const auto stopped = std::chrono::steady_clock::now();
        ASSERT_TRUE(controller.Signal(kStopFirstMember + active));
        // A write to each device at every pass, each with a value of its own, until one is answered 0; that one reads
        // back from the member taking over, whose values the device's blocks then show.
        const auto write = [&] {
            for (Device& device : devices) {
                if (!device.done.empty()) {
                    continue;
                }
                const Bytes value = Counted(nextValue++);
                const char* bytes = reinterpret_cast<const char*>(value.data());
                if (Plugin().OnWriteCmd(device.handle, device.written, 0, 0, bytes, 32) != 0) {
                    ++writesRefused;
                } else {
                    device.done = value;
                    ++writesDone;
                }
            }
        };
        ASSERT_TRUE(
            TimerUntil([&] { return Every([](const Device& d) { return !d.done.empty(); }); }, kInCharge, write))
            << "a write to every device is answered 0";
        const auto readBack = [](const Device& d) { return HostDrv::Block(d.written)->data == d.done; };
        ASSERT_TRUE(TimerUntil([&] { return Every(readBack); }, kInCharge)) << "the writes answered 0 read back";
        const auto inCharge =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
        EXPECT_LE(inCharge, kInCharge) << "the member taking over is in charge";
        slowest = std::max(slowest, inCharge);
        total += inCharge;
        if (const std::size_t asked = LinesWith("has no link in charge for"); asked != 0) {
            ++rolesReadAgain;
            std::cout << "failover " << failover << ": the new role was not told in time; links standing by connected "
                      << asked << " times again, in charge after " << inCharge.count() << " ms" << std::endl;
        }

        const std::string back = Sim::RedundantPair::Address(active);
        HostDrv::ClearCalls();
        ASSERT_TRUE(controller.Signal(kBringBackFirstMember + active));
        ASSERT_TRUE(TimerUntil(
            [&] {
                return LinesWith(Connected(back)) >= devices.size() && LinesWith(Subscribed(back)) >= devices.size();
            },
            kBackAsBackup))
            << "every device's link to the member back connects and subscribes again";
        EXPECT_FALSE(AnyShownLost()) << "a member back as Backup is no loss";
        EXPECT_TRUE(Every(readBack)) << "no refused write is stored";
        active = 1 - active;
    }
    std::cout << "failovers: " << failovers << " with " << devices.size() << " devices; in charge after "
              << total.count() / failovers << " ms on average, " << slowest.count()
              << " ms at most; writes answered 0: " << writesDone << ", refused meanwhile: " << writesRefused
              << "; failovers whose new role was read by connecting again: " << rolesReadAgain << std::endl;
}

}  // namespace
}  // namespace MardelTesting
