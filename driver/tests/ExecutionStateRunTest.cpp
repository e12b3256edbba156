// The plug-in as a host runs it while the CPU of the simulated controller program stops and runs again (on its
// signals), a single controller and a redundant pair: the execution state reaches the plug-in over DDS through the
// library's change callback. While the CPU is stopped the block says so and takes no value, and a write is refused;
// once it runs, values come again.
#include <signal.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ControllerProcess.h"
#include "PluginFixture.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

struct ControllerCase {
    const char* name;
    std::vector<std::string> options;  // of the simulated controller
    std::string connParam;
};

void PrintTo(const ControllerCase& run, std::ostream* out) { *out << run.name; }

class ExecutionStateRun : public PluginTest, public ::testing::WithParamInterface<ControllerCase> {};

// Between two passes of the host's timer.
constexpr std::chrono::milliseconds kTimerPeriod{200};
// Block status of a controller whose CPU is stopped.
constexpr std::int32_t kControllerStopped = 3;
// While the CPU is stopped: the counter goes on, and would reach the block within this time.
constexpr std::chrono::seconds kNoValueFor{3};

TEST_P(ExecutionStateRun, BlockFollowsTheControllersCpu) {
    const ControllerCase& run = GetParam();
    ControllerProcess controller;
    std::string error;
    const std::uint16_t ddsPort = FreePort();
    std::vector<std::string> options = run.options;
    options.insert(options.end(), {"--dds-port", std::to_string(ddsPort), "--tick", "MAIN.V"});
    ASSERT_TRUE(controller.Start(kUser, kPassword, error, options)) << error;
    TrustController(controller.Fingerprint(), controller.Port(), ddsPort);
    const DrvDeviceHandle device = AddDevice(run.connParam);
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    const auto pass = [&] {
        Pass(device);
        return true;
    };
    const auto passUntil = [&](const std::function<bool()>& ready) {
        return Varnix::Testing::RepeatUntil(pass, ready, kTimerPeriod, kWait);
    };
    ASSERT_TRUE(passUntil([&] { return BlockUpdates(block) > 0; })) << "values of the controller arrive";

    ASSERT_TRUE(controller.Signal(SIGRTMIN + 6));  // the CPU stops
    ASSERT_TRUE(passUntil([&] { return BlockStatus(block) == kControllerStopped; })) << "the block says so";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), -1) << "no write to a stopped controller";
    const std::uint64_t updates = BlockUpdates(block);
    auto nextPass = std::chrono::steady_clock::now();
    EXPECT_TRUE(Varnix::Testing::HoldsFor(
        [&] {
            if (std::chrono::steady_clock::now() >= nextPass) {
                Pass(device);
                nextPass += kTimerPeriod;
            }
            return BlockUpdates(block) == updates;
        },
        kNoValueFor))
        << "no value reaches the block";

    ASSERT_TRUE(controller.Signal(SIGRTMIN + 7));  // it runs again
    EXPECT_TRUE(passUntil([&] { return BlockUpdates(block) > updates; })) << "values come again";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), 0) << "and writes go out";
}

INSTANTIATE_TEST_SUITE_P(Controllers, ExecutionStateRun,
                         ::testing::Values(ControllerCase{"Single", {}, "ip=127.0.0.1"},
                                           ControllerCase{"Pair", {"--pair"}, "ip=127.0.0.1;ip2=127.0.0.2"}),
                         [](const ::testing::TestParamInfo<ControllerCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace MardelTesting
