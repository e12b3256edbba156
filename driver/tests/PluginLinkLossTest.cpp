// Links that the controller drops; the library notices a lost link within a few seconds.
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

using PluginLinkLossTest = PluginTest;

constexpr std::chrono::seconds kLossNoticed{20};

TEST_F(PluginLinkLossTest, LostLinkIsConnectedAndSubscribedAgainAtTheNextPass) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle block = AddBlock(device, "MAIN.X");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(SubscriptionsOf(*sim, "MAIN.X").size(), 1u);

    sim->CloseConnections();
    ASSERT_TRUE(WaitForLog("UpdateMapConnectCB [emplace] session[C1S1] connectState [10]", kLossNoticed));
    Pass(device);
    EXPECT_EQ(sim->AcceptedConnections(), 2);
    EXPECT_EQ(SubscriptionsOf(*sim, "MAIN.X").size(), 2u);
    EXPECT_EQ(DeviceStatus(device), 1);
    EXPECT_EQ(BlockStatus(block), 2);
    // A second call within the same second does nothing.
    HostDrv::ClearCalls();
    Plugin().OnDeviceTimer(device);
    EXPECT_TRUE(LogsWith("OnDeviceTimer start").empty());
}

}  // namespace
}  // namespace MardelTesting
