// Devices and their links: parameters, connect, first subscription, host activity and lost links.
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

using PluginLinkTest = PluginTest;

TEST_F(PluginLinkTest, FirstTimerPassConnectsAndSubscribesTheBlocksInOneTopic) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1", "PLCProductNumber=Q8", 0);
    DrvBlockHandle counter = AddBlock(device, "plc:main.counter#2");
    AddBlock(device, "Main.Name", "0", 256);
    // Status 2 is what a block shows before its first subscription; the timer pass below has not
    // run yet.
    EXPECT_EQ(BlockStatus(counter), 2);

    ASSERT_EQ(Plugin().OnDeviceTimer(device), 0);
    EXPECT_EQ(DeviceStatus(device), 1);
    EXPECT_EQ(HostDrv::Device(device)->runtimeInfo.rfind("version:", 0), 0u);
    // The address "plc:main.counter#2" reaches the controller as MAIN.COUNTER: the "plc:" prefix
    // and the "#2" part are left out, and the name is put in upper case.
    const auto subscriptions = SubscriptionsOf(*sim, "MAIN.COUNTER");
    ASSERT_EQ(subscriptions.size(), 1u);
    const auto& subscription = subscriptions[0];
    EXPECT_EQ(subscription.config.mode, 4u);
    EXPECT_EQ(subscription.config.cycleValue, 1000);
    EXPECT_FALSE(subscription.config.isBigEndian);
    // Both blocks share one request and keep the order they were added in, so index 1 is the
    // second block.
    ASSERT_EQ(subscription.objectRef.size(), 2u);
    EXPECT_EQ(subscription.objectRef[1].objectName, "MAIN.NAME");
    EXPECT_EQ(LogsWith("Subscribe [[[Topic ").size(), 1u);
}

TEST_F(PluginLinkTest, PasswordNeverReachesTheLog) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    Plugin().OnDeviceTimer(device);
    EXPECT_EQ(DeviceStatus(device), 1) << "the device logged in with the password";
    // The line that could show the password must be there first; without this check an empty log
    // would satisfy the search for the password below.
    const auto lines = LogsWith("initlize mardel Device [");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("ip=127.0.0.1 operator ****** "), std::string::npos) << lines[0].text;
    EXPECT_TRUE(LogsWith(kPassword).empty());
}

TEST_F(PluginLinkTest, ExtendedParametersChooseTheSimulatorLoginAndTheDefaultProduct) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1", "IsPlcSim=1;PLCProductNumber=Q8;");
    const auto warnings = LogsWith("ProductNumber is set to the default value:Q7", 8);
    EXPECT_EQ(warnings.size(), 1u) << "once, after the first entry";
    Plugin().OnDeviceTimer(device);
    // A session request shows that the link did connect, so the missing access request means the
    // login was skipped and not that nothing was sent.
    EXPECT_FALSE(Requests(*sim, Sim::kSessionRequest).empty());
    EXPECT_TRUE(Requests(*sim, Sim::kAccessRequest).empty()) << "a simulator takes no login";

    // The first device's warning contains "ProductNumber" too, so it is cleared before checking
    // that an empty parameter string, which has no entry, gives no warning.
    HostDrv::ClearCalls();
    AddDevice("ip=127.0.0.2", "");
    EXPECT_TRUE(LogsWith("ProductNumber").empty());
}

TEST_F(PluginLinkTest, AnInactiveHostKeepsNoLinksUnlessTheDeviceAllowsSeveral) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    HostDrv::SetActiveHost(false);
    DrvDeviceHandle single = AddDevice("ip=127.0.0.1");
    Plugin().OnDeviceTimer(single);
    // Two more passes show that the connect is withheld and not just put off to a later pass.
    Pass(single);
    Pass(single);
    EXPECT_EQ(DeviceStatus(single), 0);
    // Counted at the controller, so a link that was opened and closed again at once would be
    // noticed as well.
    EXPECT_EQ(sim->AcceptedConnections(), 0);

    // The keys are written in mixed case on purpose: "IP" and "Ip2" have to be read like "ip" and
    // "ip2" elsewhere. The count below starts from 0, so the single connection belongs to this
    // device.
    DrvDeviceHandle multi = AddDevice("IP=127.0.0.1;Ip2=;MultiLink=1");
    Plugin().OnDeviceTimer(multi);
    EXPECT_EQ(DeviceStatus(multi), 1);
    EXPECT_EQ(sim->AcceptedConnections(), 1) << "an empty ip2 gives no backup link";

    // A host that turns inactive drops the links of devices that allow only one host.
    HostDrv::SetActiveHost(true);
    DrvDeviceHandle later = AddDevice("ip=127.0.0.1");
    Plugin().OnDeviceTimer(later);
    EXPECT_EQ(DeviceStatus(later), 1);
    HostDrv::SetActiveHost(false);
    // The change of the host's activity is taken in a timer pass, which finds the link open and
    // closes it. The first device had no link to drop, so the log line is expected once.
    Pass(later);
    EXPECT_EQ(DeviceStatus(later), 0);
    EXPECT_EQ(LogsWith("need Disconnect![IP 127.0.0.1]").size(), 1u);
}

TEST_F(PluginLinkTest, FailedConnectIsRetriedOncePerPass) {
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    Sim::Server* sim = StartController("127.0.0.2");  // nothing answers on 127.0.0.1 at this port
    ASSERT_NE(sim, nullptr);
    Plugin().OnDeviceTimer(device);
    EXPECT_EQ(DeviceStatus(device), 0);
    EXPECT_EQ(LogsWith("[Failed]device[127.0.0.1] device Connect fail DescError:", 16).size(), 1u);
    // The next pass tries again without being asked. Its failure is logged under another text than
    // the link's own failure, and one such line is expected after the two passes.
    Pass(device);
    EXPECT_EQ(LogsWith("OnDeviceTimer connect failed! Device name[plc1] IP[127.0.0.1]", 16).size(), 1u);
}

// The controller fails the connect after the session has reported the CPU's state (its role cannot be read): what the
// failed connect reported goes with it, and is not kept for a link that holds no session.
TEST_F(PluginLinkTest, FailedConnectDropsWhatItsSessionReported) {
    Sim::ControllerConfig config;
    // The prefix makes the first session's name predictable, "F1", which the log checks below
    // search for.
    config.sessionPrefix = "F";
    config.hwsku = Sim::kRedundantSku;
    Sim::Server* sim = StartController("127.0.0.1", config);
    ASSERT_NE(sim, nullptr);
    Sim::StoreExecutionState(sim->Model(), true);
    Sim::ScriptedAnswer refused;  // the role's read, after the execution state's
    refused.requestType = Sim::kGetAttributesRequest;
    // Lets the first attributes request, for the execution state, through and refuses the second,
    // so the connect fails with a state already reported.
    refused.skip = 1;
    refused.result = -1;
    sim->Script(refused);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(DeviceStatus(device), 0);
    // Proves that there was something to drop; without it the check for the dropped events would
    // say little.
    ASSERT_EQ(LogsWith("UpdateMapSubchangeCB [emplace] session[F1]").size(), 1u) << "the state, as the link connected";
    EXPECT_EQ(LogsWith("DropSessionEvents [SubchangeCB] session[F1]").size(), 1u);
}

TEST_F(PluginLinkTest, DeletedDeviceIsDisconnectedAndForgotten) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle block = AddBlock(device, "MAIN.X");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(DeviceStatus(device), 1);
    EXPECT_EQ(Plugin().OnDeviceDelete(device), 0);
    EXPECT_EQ(DeviceStatus(device), 0);
    // The host's handle no longer leads to the plug-in's device data, which the late calls below
    // depend on.
    EXPECT_EQ(Drv_GetUserDataPtr(device, 0), nullptr);
    EXPECT_TRUE(sim->WaitForRequests([](const auto&) { return true; }, kWait));
    EXPECT_EQ(LogsWith("Device[IP:127.0.0.1] DisConnect Success").size(), 1u);
    // Nothing reaches the deleted device any more.
    EXPECT_EQ(Plugin().OnDeviceDelete(device), 0);
    EXPECT_EQ(Plugin().OnDeviceTimer(device), 0);
    // A repeated delete and a late timer call return 0, while adding a block or writing to the
    // deleted device reports failure with -1.
    EXPECT_EQ(Plugin().OnDataBlockAdd(device, block), -1);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\1", 8), -1);
}

TEST_F(PluginLinkTest, AHostThatEndsWithItsDevicesStillAddedExitsCleanly) {
    // In this style the child process runs the test binary anew instead of going on from a bare
    // fork, which matters in a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit destroys static objects without any device having been deleted, so the link is
    // still up during the teardown. A crash there ends the child with something other than code 0,
    // and code 1 means the device never got connected.
    EXPECT_EXIT(
        {
            Sim::Server* sim = StartController();
            const DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
            AddBlock(device, "MAIN.X");
            Plugin().OnDeviceTimer(device);
            std::exit(sim != nullptr && DeviceStatus(device) == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace MardelTesting
