// drvhost's run against the plug-in and a controller that publishes each variable's last written value.
#include <atomic>
#include <sstream>
#include <thread>

#include "ControllerNotices.h"
#include "PluginFixture.h"
#include "drvhost/HostRun.h"

namespace MardelTesting {
namespace {

using DrvHostRunTest = PluginTest;

TEST_F(DrvHostRunTest, ShowsValuesInBlocksAndReadsAWriteBack) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        while (!stop.load()) {
            const auto writes = Requests(*sim, Sim::kSetAttributesRequest);
            const std::vector<std::uint8_t> value =
                writes.empty() ? std::vector<std::uint8_t>{9, 9, 9, 9} : writes.back().request.attribute.value;
            for (const std::string& topic : SubscribedTopics()) {
                DeliverValues(topic, {{"DINT", value}});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    DrvHost::DeviceSetup setup{{"plc1", "ip=127.0.0.1", kUser, kPassword, "", 0},
                               {{"counter", "plc:MAIN.COUNTER", "3", 4, 4}}};
    DrvHost::RunOptions options;
    options.timerMs = 50;
    options.seconds = 20;
    options.writes = {{"plc1", "counter", {1, 2, 3, 4}}};
    std::ostringstream out;
    const bool done = DrvHost::RunHost(Plugin(), {setup}, options, out);
    stop = true;
    publisher.join();
    EXPECT_TRUE(done) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("block plc1/counter <- 09 09 09 09\n"), std::string::npos) << text;
    EXPECT_NE(text.find("write plc1/counter = 01 02 03 04: result 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("write plc1/counter read back\n"), std::string::npos) << text;
    EXPECT_NE(text.find("drvhost: done\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace MardelTesting
