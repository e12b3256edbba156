// The plug-in on a redundant pair that the simulated controller program serves, as a host runs it: the Active
// member stops, and the values go on from the other member; a host that starts after the stop gets values too.
#include <signal.h>

#include <sstream>

#include "ControllerProcess.h"
#include "PluginFixture.h"
#include "drvhost/HostRun.h"
#include "testsupport/Listeners.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

using PairFailoverRun = PluginTest;
using Bytes = std::vector<std::uint8_t>;

// How long the values of a block may pause while the other member takes over.
constexpr std::chrono::seconds kTakeOver{8};
// Between two passes of the host's timer.
constexpr std::chrono::milliseconds kTimerPeriod{200};

TEST_F(PairFailoverRun, ValuesGoOnFromTheMemberThatTakesOver) {
    ControllerProcess pair;
    std::string error;
    const std::string ddsPort = std::to_string(Varnix::Testing::ReusablePort());
    ASSERT_TRUE(pair.Start(kUser, kPassword, error, {"--pair", "--dds-port", ddsPort, "--tick", "MAIN.V"})) << error;
    TrustController(pair.Fingerprint(), pair.Port(), static_cast<std::uint16_t>(std::stoul(ddsPort)));
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);

    // The host's timer runs, the plug-in's clock moving on as much, until the block holds a count other than `seen`,
    // which it returns; empty when none came within the time.
    const auto nextCount = [&](const Bytes& seen, std::chrono::milliseconds within) {
        Bytes now;
        const bool came = Varnix::Testing::RepeatUntil(
            [&] {
                PassAfter(device, kTimerPeriod);
                return true;
            },
            [&] {
                const auto state = HostDrv::Block(block);
                now = state ? state->data : Bytes();
                return now.size() == 4 && now != seen && now != Bytes(4, 0);
            },
            kTimerPeriod, within);
        return came ? now : Bytes();
    };
    const Bytes first = nextCount({}, kWait);
    ASSERT_EQ(first.size(), 4u) << "the counts of the Active member arrive";
    ASSERT_EQ(nextCount(first, kWait).size(), 4u) << "and change";

    ASSERT_TRUE(pair.Signal(SIGUSR1));  // 127.0.0.1 stops
    const Bytes taken = nextCount(HostDrv::Block(block)->data, kTakeOver);
    ASSERT_EQ(taken.size(), 4u) << "values go on from the second member";
    EXPECT_EQ(LogsWith("SubchangeCB [active] plc[plc1] m_nConnStatus[0] ip[127.0.0.2]").size(), 1u) << "on its notice";
    EXPECT_EQ(nextCount(taken, kTakeOver).size(), 4u) << "and keep coming";

    // A host started now reaches the second member alone.
    DrvHost::DeviceSetup setup{{"late", "ip=127.0.0.1;ip2=127.0.0.2", kUser, kPassword, "", 0},
                               {{"counter", "plc:MAIN.V", "3", 4, 4}}};
    DrvHost::RunOptions options;
    options.timerMs = static_cast<int>(kTimerPeriod.count());
    options.updates = 2;
    std::ostringstream out;
    EXPECT_TRUE(DrvHost::RunHost(Plugin(), {setup}, options, out)) << out.str();
    EXPECT_NE(out.str().find("block late/counter <- "), std::string::npos) << out.str();
}

}  // namespace
}  // namespace MardelTesting
