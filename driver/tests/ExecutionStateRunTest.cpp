// The plug-in as a host runs it while the CPU of the simulated controller program stops and runs again (on its
// signals), a single controller and a redundant pair: the execution state reaches the plug-in over DDS through the
// library's change callback. While the CPU is stopped the block says so and takes no value, and a write is refused;
// once it runs, values come again.
#include <signal.h>

#include "ControllerRunFixture.h"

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
    EXPECT_TRUE(PassUntil([&] { return BlockUpdates(block) > updates; }, kWait)) << "values come again";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), 0) << "and writes go out";
}

INSTANTIATE_TEST_SUITE_P(Controllers, ExecutionStateRun, ::testing::ValuesIn(kSingleAndPair), CaseName);

}  // namespace
}  // namespace MardelTesting
