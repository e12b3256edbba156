// The plug-in across restarts of its controller, as a host runs it: the simulated controller program is killed and
// started again on its port, and numbers its sessions afresh, so that a new session may be given the id of one that
// ended with the restart. Each link connects once per restart and stays, and the host hears of no loss past the
// restart itself.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ControllerProcess.h"
#include "LoadedPlugin.h"
#include "PluginFixture.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

struct RestartCase {
    const char* name;
    std::vector<std::string> options;  // of the simulated controller
    std::string connParam;
    std::vector<std::string> links;  // the addresses of the device's links
};

void PrintTo(const RestartCase& run, std::ostream* out) { *out << run.name; }

class ControllerRestartRun : public PluginTest, public ::testing::WithParamInterface<RestartCase> {
protected:
    Varnix::PF::External::TestHook::ScopedTiming mTiming{Loaded().library, QuickLossNotice()};
};

constexpr int kRestarts = 3;
// Between two passes of the host's timer.
constexpr std::chrono::milliseconds kTimerPeriod{200};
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
        if (call.device == device && (deviceLost || call.function == "Drv_UpdateBlockStatus")) {
            ++reports;
        }
    }
    return reports;
}

TEST_P(ControllerRestartRun, EachLinkConnectsOnceAndStaysAfterEveryRestart) {
    const RestartCase& run = GetParam();
    ControllerProcess controller;
    std::string error;
    const std::uint16_t ddsPort = FreePort();
    std::vector<std::string> options = run.options;
    options.insert(options.end(), {"--dds-port", std::to_string(ddsPort), "--tick", "MAIN.V"});
    ASSERT_TRUE(controller.Start(kUser, kPassword, error, options)) << error;
    TrustController(controller.Fingerprint(), controller.Port(), ddsPort);
    DrvDeviceHandle device = AddDevice(run.connParam);
    DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);

    const auto pass = [&] {
        Pass(device);
        return true;
    };
    // The host's timer runs until `ready`.
    const auto passUntil = [&](const std::function<bool()>& ready) {
        return Varnix::Testing::RepeatUntil(pass, ready, kTimerPeriod, kBack);
    };
    const auto allLinks = [&](const std::function<bool(const std::string&)>& holds) {
        return std::all_of(run.links.begin(), run.links.end(), holds);
    };
    ASSERT_TRUE(passUntil([&] { return BlockUpdates(block) > 0; })) << "values of the controller arrive";

    for (int restart = 1; restart <= kRestarts; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        HostDrv::ClearCalls();
        ASSERT_TRUE(controller.Restart(error)) << error;
        ASSERT_TRUE(passUntil([&] { return allLinks([](const std::string& ip) { return ConnectsTo(ip) > 0; }); }))
            << "every link connects again";
        const std::size_t badAtTheRestart = BadQualityReports(device);
        const std::uint64_t updates = BlockUpdates(block);
        ASSERT_TRUE(passUntil([&] { return BlockUpdates(block) > updates; })) << "values of the restarted controller";

        auto nextPass = std::chrono::steady_clock::now();
        EXPECT_TRUE(Varnix::Testing::HoldsFor(
            [&] {
                if (std::chrono::steady_clock::now() >= nextPass) {
                    Pass(device);
                    nextPass += kTimerPeriod;
                }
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

INSTANTIATE_TEST_SUITE_P(
    Controllers, ControllerRestartRun,
    ::testing::Values(RestartCase{"Single", {}, "ip=127.0.0.1", {"127.0.0.1"}},
                      RestartCase{"Pair", {"--pair"}, "ip=127.0.0.1;ip2=127.0.0.2", {"127.0.0.1", "127.0.0.2"}}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace MardelTesting
