// The plug-in across restarts of its controller, as a host runs it: the simulated controller program is killed and
// started again on its port, and numbers its sessions afresh, so that a new session may be given the id of one that
// ended with the restart. Each link connects once per restart and stays, and the host hears of no loss past the
// restart itself.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ControllerRunFixture.h"
#include "LoadedPlugin.h"

namespace MardelTesting {
namespace {

class ControllerRestartRun : public ControllerRunTest {
protected:
    Varnix::PF::External::TestHook::ScopedTiming mTiming{Loaded().library, QuickLossNotice()};
};

constexpr int kRestarts = 3;
constexpr std::int64_t kBlockGood = 0;
// From the restart until every link is connected again and values come.
constexpr std::chrono::seconds kBack{20};
// After the links are back: a tear-down of a new session would come at the next passes.
constexpr std::chrono::seconds kSettled{3};

// The sessions the plug-in has connected over the link to `ip` since the log was last cleared.
std::size_t ConnectsTo(const std::string& ip) {
    return PluginTest::LogsWith("[Success][" + ip + "] device MonitorConnectState Success").size();
}

// What the plug-in told the host of a lost link or of values that are not good, since the calls were last cleared.
std::size_t BadQualityReports(DrvDeviceHandle device) {
    std::size_t reports = 0;
    for (const HostDrv::HostCall& call : HostDrv::Calls()) {
        const bool deviceLost = call.function == "Drv_UpdateDevStatus" && call.value == 0;
        const bool blockNotGood = call.function == "Drv_UpdateBlockStatus" && call.value != kBlockGood;
        if (call.device == device && (deviceLost || blockNotGood)) {
            ++reports;
        }
    }
    return reports;
}

TEST_P(ControllerRestartRun, EachLinkConnectsOnceAndStaysAfterEveryRestart) {
    const ControllerCase& run = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartCountingDevice());
    const auto allLinks = [&](const std::function<bool(const std::string&)>& holds) {
        return std::all_of(run.links.begin(), run.links.end(), holds);
    };
    ASSERT_TRUE(PassUntil([&] { return BlockUpdates(block) > 0; }, kBack)) << "values of the controller arrive";

    for (int restart = 1; restart <= kRestarts; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        HostDrv::ClearCalls();
        std::string error;
        ASSERT_TRUE(controller.Restart(error)) << error;
        ASSERT_TRUE(
            PassUntil([&] { return allLinks([](const std::string& ip) { return ConnectsTo(ip) > 0; }); }, kBack))
            << "every link connects again";
        const std::size_t badAtTheRestart = BadQualityReports(device);
        const std::uint64_t updates = BlockUpdates(block);
        ASSERT_TRUE(PassUntil([&] { return BlockUpdates(block) > updates; }, kBack))
            << "values of the restarted controller";

        EXPECT_TRUE(PassesHold(
            [&] {
                return BadQualityReports(device) == badAtTheRestart &&
                       allLinks([](const std::string& ip) { return ConnectsTo(ip) == 1; });
            },
            kSettled))
            << "the links stay connected and the values good";
        for (const std::string& ip : run.links) {
            EXPECT_EQ(ConnectsTo(ip), 1u) << "sessions connected to " << ip;
        }
        EXPECT_EQ(BadQualityReports(device), badAtTheRestart);
        EXPECT_GT(BlockUpdates(block), updates + 1) << "values go on";
    }
}

INSTANTIATE_TEST_SUITE_P(Controllers, ControllerRestartRun, ::testing::ValuesIn(kSingleAndPair), CaseName);

}  // namespace
}  // namespace MardelTesting
