// Redundant pairs: the link in charge follows the roles the controllers report, per device.
#include "ControllerNotices.h"
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PluginFailoverTest : public PluginTest {
protected:
    // A device on the pair and a single-link device on its first member, both connected and subscribed.
    void Connect() {
        pair = StartPair();
        ASSERT_NE(pair, nullptr);
        device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
        block = AddBlock(device, "MAIN.V");
        single = AddDevice("ip=127.0.0.1");
        singleBlock = AddBlock(single, "MAIN.W");
        Plugin().OnDeviceTimer(device);
        mainSession = SessionOf("127.0.0.1");
        backupSession = SessionOf("127.0.0.2");
        Plugin().OnDeviceTimer(single);
        const auto firstTopics = TopicsOf("127.0.0.1");
        const auto secondTopics = TopicsOf("127.0.0.2");
        ASSERT_EQ(firstTopics.size(), 2u);
        ASSERT_EQ(secondTopics.size(), 1u);
        mainTopic = firstTopics[0];
        singleTopic = firstTopics[1];
        backupTopic = secondTopics[0];
        Pass(device);
        Pass(single, 0);
    }

    // Delivers one byte value on each topic of the device and on the single device's topic.
    void DeliverEverywhere(std::uint8_t main, std::uint8_t backup, std::uint8_t other) {
        DeliverValues(mainTopic, {{"BYTE", {main}}});
        DeliverValues(backupTopic, {{"BYTE", {backup}}});
        DeliverValues(singleTopic, {{"BYTE", {other}}});
    }

    static std::uint8_t Value(DrvBlockHandle block) { return HostDrv::Block(block)->data[0]; }

    Sim::RedundantPair* pair = nullptr;
    DrvDeviceHandle device = nullptr;
    DrvBlockHandle block = nullptr;
    DrvDeviceHandle single = nullptr;
    DrvBlockHandle singleBlock = nullptr;
    std::string mainTopic, backupTopic, singleTopic, mainSession, backupSession;
};

TEST_F(PluginFailoverTest, BackupTakesOverAndGivesBackWithoutLosingValues) {
    Connect();
    DeliverEverywhere(1, 2, 3);
    EXPECT_EQ(Value(block), 1) << "the main link is in charge";
    EXPECT_EQ(Value(singleBlock), 3);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x11", 8), 0);

    // The pair switches: the second member becomes active.
    ASSERT_TRUE(NotifyRole(backupSession, true));
    Pass(device);
    EXPECT_EQ(LogsWith("SubchangeCB [active] plc[plc1] m_nConnStatus[0] ip[127.0.0.2]").size(), 1u);
    DeliverEverywhere(4, 5, 6);
    EXPECT_EQ(Value(block), 5) << "values of the backup link arrive after the switch";
    EXPECT_EQ(Value(singleBlock), 6) << "another device's failover leaves this device alone";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x22", 8), 0);

    // And back.
    ASSERT_TRUE(NotifyRole(mainSession, true));
    Pass(device);
    DeliverEverywhere(7, 8, 9);
    EXPECT_EQ(Value(block), 7);
    EXPECT_EQ(Value(singleBlock), 9);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x33", 8), 0);

    const auto firstWrites = Requests(pair->First(), Sim::kSetAttributesRequest);
    const auto secondWrites = Requests(pair->Second(), Sim::kSetAttributesRequest);
    ASSERT_EQ(firstWrites.size(), 2u);
    ASSERT_EQ(secondWrites.size(), 1u);
    EXPECT_EQ(firstWrites[0].request.attribute.value, Bytes{0x11});
    EXPECT_EQ(secondWrites[0].request.attribute.value, Bytes{0x22});
    EXPECT_EQ(firstWrites[1].request.attribute.value, Bytes{0x33});
}

TEST_F(PluginFailoverTest, BackupRoleOfBothLinksLeavesNoLinkInCharge) {
    Connect();
    ASSERT_TRUE(NotifyRole(mainSession, false));
    Pass(device);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\1", 8), 15043);
    // With no link in charge values are delivered whatever the controllers' states.
    ASSERT_TRUE(NotifyExecutionState(mainSession, false));
    Pass(device);
    DeliverEverywhere(1, 2, 3);
    EXPECT_EQ(Value(block), 1) << "the device still reads its main map";
}

}  // namespace
}  // namespace MardelTesting
