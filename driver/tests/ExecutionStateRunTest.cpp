// The plug-in as a host runs it while the CPU of the simulated controller program stops and runs again (on its
// signals), a single controller and a redundant pair, each also sending only what changes (--dds-period 0): the
// execution state reaches the plug-in over DDS through the library's change callback. While the CPU is stopped the
// block says so and takes no value, and a write is refused; once it runs, the block says so and values come again.
#include <signal.h>

#include <algorithm>

#include "ControllerRunFixture.h"
#include "LoadedPlugin.h"

namespace MardelTesting {
namespace {

using ExecutionStateRun = ControllerRunTest;

// Block status of a controller whose CPU is stopped.
constexpr std::int32_t kControllerStopped = 3;
// While the CPU is stopped: the counter goes on, and would reach the block within this time.
constexpr std::chrono::seconds kNoValueFor{3};

TEST_P(ExecutionStateRun, BlockFollowsTheControllersCpu) {
    ASSERT_NO_FATAL_FAILURE(StartCountingDevice());
    ASSERT_TRUE(PassUntil([&] { return BlockUpdates(block) > 0; }, kWait)) << "values of the controller arrive";

    ASSERT_TRUE(controller.Signal(SIGRTMIN + 6));  // the CPU stops
    ASSERT_TRUE(PassUntil([&] { return BlockStatus(block) == kControllerStopped; }, kWait)) << "the block says so";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), -1) << "no write to a stopped controller";
    const std::uint64_t updates = BlockUpdates(block);
    EXPECT_TRUE(PassesHold([&] { return BlockUpdates(block) == updates; }, kNoValueFor))
        << "no value reaches the block";

    ASSERT_TRUE(controller.Signal(SIGRTMIN + 7));  // it runs again
    EXPECT_TRUE(PassUntil([&] { return BlockStatus(block) != kControllerStopped; }, kWait)) << "the block says so";
    EXPECT_TRUE(PassUntil([&] { return BlockUpdates(block) > updates; }, kWait)) << "values come again";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), 0) << "and writes go out";
}

INSTANTIATE_TEST_SUITE_P(Controllers, ExecutionStateRun, ::testing::ValuesIn(kSingleAndPair), CaseName);

const ControllerCase kSendingChangesOnly[] = {
    {"Single", {"--dds-period", "0"}, "ip=127.0.0.1", {"127.0.0.1"}},
    {"Pair", {"--pair", "--dds-period", "0"}, "ip=127.0.0.1;ip2=127.0.0.2", {"127.0.0.1", "127.0.0.2"}},
};
INSTANTIATE_TEST_SUITE_P(ChangesOnly, ExecutionStateRun, ::testing::ValuesIn(kSendingChangesOnly), CaseName);

// The controller comes back running after its CPU was stopped: its links connect again, each told the controller's
// present state and role as it connects, and the link in charge takes values and writes from the moment the device is
// shown connected, without a "PLC stopped" between.
struct ComeBackCase {
    ControllerCase run;
    // The program restarts; else the second member of the pair is stopped and brought back, which runs, and then the
    // first member stops, so that the second one takes charge.
    bool restart;
};

void PrintTo(const ComeBackCase& comeBack, std::ostream* out) { *out << comeBack.run.name; }

const ComeBackCase kComeBackCases[] = {
    {kSingleAndPair[0], true},
    {kSingleAndPair[1], true},
    {{"PairFailover", {"--pair"}, "ip=127.0.0.1;ip2=127.0.0.2", {"127.0.0.1", "127.0.0.2"}}, false},
};

class ComeBackRunningRun : public ControllerRun, public ::testing::WithParamInterface<ComeBackCase> {
protected:
    Varnix::PF::External::TestHook::ScopedTiming mTiming{Loaded().library, QuickLossNotice()};
};

// From a restart until the links are connected again and values come.
constexpr std::chrono::seconds kBack{20};

TEST_P(ComeBackRunningRun, ValuesAndWritesGoOnOnceTheControllerRunsAgain) {
    ASSERT_NO_FATAL_FAILURE(StartCountingDevice(GetParam().run));
    ASSERT_TRUE(PassUntil([&] { return BlockUpdates(block) > 0; }, kWait)) << "values of the controller arrive";
    ASSERT_TRUE(controller.Signal(SIGRTMIN + 6));  // the CPU stops
    ASSERT_TRUE(PassUntil([&] { return BlockStatus(block) == kControllerStopped; }, kWait));

    HostDrv::TakeLogLines();
    HostDrv::ClearCalls();
    if (GetParam().restart) {
        std::string error;
        ASSERT_TRUE(controller.Restart(error)) << error;
        ASSERT_TRUE(PassUntil([&] { return !CallsSinceShownConnected(device).empty(); }, kBack))
            << "the device is shown connected again";
        EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), 0) << "writes go out from then on";
    } else {
        ASSERT_TRUE(controller.Signal(SIGRTMIN + 2));  // the second member stops
        ASSERT_TRUE(controller.Signal(SIGRTMIN + 4));  // and comes back, running
        ASSERT_TRUE(PassUntil(
            [&] { return !LogsWith("[Success][127.0.0.2] device MonitorConnectState Success").empty(); }, kBack))
            << "the link to the second member connects again";
        ASSERT_TRUE(controller.Signal(SIGRTMIN + 1));  // the first member stops: the second one takes charge
        ASSERT_TRUE(PassUntil(
            [&] { return !LogsWith("SubchangeCB [active] plc[plc1] m_nConnStatus[0] ip[127.0.0.2]").empty(); }, kBack));
    }
    const std::uint64_t updates = BlockUpdates(block);
    EXPECT_TRUE(PassUntil([&] { return BlockUpdates(block) > updates; }, kBack)) << "values come again";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), 0) << "and writes go out";
    const auto calls = CallsSinceShownConnected(device);
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [&](const HostDrv::HostCall& call) {
        return call.block == block && call.function == "Drv_UpdateBlockStatus" && call.value == kControllerStopped;
    })) << "no \"PLC stopped\" once the device is shown connected";
}

INSTANTIATE_TEST_SUITE_P(Controllers, ComeBackRunningRun, ::testing::ValuesIn(kComeBackCases),
                         [](const ::testing::TestParamInfo<ComeBackCase>& info) { return info.param.run.name; });

}  // namespace
}  // namespace MardelTesting
