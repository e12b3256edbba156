// drvhost's run against the plug-in and a simulated controller that publishes its variables over DDS.
#include <sstream>

#include "PluginFixture.h"
#include "drvhost/HostRun.h"

namespace MardelTesting {
namespace {

using DrvHostRunTest = PluginTest;

TEST_F(DrvHostRunTest, ShowsValuesInBlocksAndReadsAWriteBack) {
    UseDds();
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    SetValue(*sim, "MAIN.COUNTER", {"int32_t", {9, 9, 9, 9}});
    DrvHost::DeviceSetup setup{{"plc1", "ip=127.0.0.1", kUser, kPassword, "", 0},
                               {{"counter", "plc:MAIN.COUNTER", "3", 4, 4}}};
    DrvHost::RunOptions options;
    options.timerMs = 50;
    options.seconds = 20;
    options.writes = {{"plc1", "counter", {1, 2, 3, 4}}};
    std::ostringstream out;
    const bool done = DrvHost::RunHost(Plugin(), {setup}, options, out);
    EXPECT_TRUE(done) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("block plc1/counter <- 09 09 09 09\n"), std::string::npos) << text;
    EXPECT_NE(text.find("write plc1/counter = 01 02 03 04: result 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("write plc1/counter read back\n"), std::string::npos) << text;
    EXPECT_NE(text.find("drvhost: done\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("log 16 "), std::string::npos)
        << "the host deletes its devices while values still come: " << text;
}

// A block whose address names no variable is refused when it is added; the run reports it and does not wait for
// it, and the blocks beside it take their values.
TEST_F(DrvHostRunTest, RefusedBlockIsReportedAndTheOthersTakeTheirValues) {
    UseDds();
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    SetValue(*sim, "MAIN.COUNTER", {"int32_t", {9, 9, 9, 9}});
    SetValue(*sim, "MAIN.LIMIT", {"int32_t", {7, 7, 7, 7}});
    DrvHost::DeviceSetup setup{{"plc1", "ip=127.0.0.1", kUser, kPassword, "", 0},
                               {{"counter", "plc:MAIN.COUNTER", "3", 4, 4},
                                {"unnamed", "", "3", 4, 4},
                                {"limit", "plc:MAIN.LIMIT", "3", 4, 4}}};
    DrvHost::RunOptions options;
    options.timerMs = 50;
    std::ostringstream out;
    EXPECT_TRUE(DrvHost::RunHost(Plugin(), {setup}, options, out)) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("block plc1/unnamed: refused\n"), std::string::npos) << text;
    EXPECT_NE(text.find("block plc1/counter <- 09 09 09 09\n"), std::string::npos) << text;
    EXPECT_NE(text.find("block plc1/limit <- 07 07 07 07\n"), std::string::npos) << text;
}

// A write to a block the host file does not have ends the run before the plug-in is told of anything, so that
// nothing is left behind.
TEST_F(DrvHostRunTest, WriteToAnUnknownBlockLeavesNoDeviceBehind) {
    DrvHost::DeviceSetup setup{{"plc1", "ip=127.0.0.1", kUser, kPassword, "", 0},
                               {{"counter", "plc:MAIN.COUNTER", "3", 4, 4}}};
    DrvHost::RunOptions options;
    options.writes = {{"plc1", "nothing", {1}}};
    std::ostringstream out;
    EXPECT_FALSE(DrvHost::RunHost(Plugin(), {setup}, options, out));
    EXPECT_NE(out.str().find("write plc1/nothing: no such block\n"), std::string::npos) << out.str();
    EXPECT_EQ(LogsWith("initlize mardel Device").size(), LogsWith("Destruction  CQ7Device").size());
}

}  // namespace
}  // namespace MardelTesting
