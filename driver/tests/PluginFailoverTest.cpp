// Redundant pairs: the link in charge follows the roles the controllers report, per device, and values come
// from the member in charge. Both members publish their values over DDS, each in its own order: a test that handed the
// library a value beside them could see it overtaken by a member's older sample.
#include "ControllerNotices.h"
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PluginFailoverTest : public PluginTest {
protected:
    // A device on the pair and a single-link device on its first member, both connected and subscribed, with
    // the first values of each member arrived.
    void Connect() {
        UseDds();
        pair = StartPair();
        ASSERT_NE(pair, nullptr);
        SetValues(1, 2, 3);
        device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
        block = AddBlock(device, "MAIN.V");
        single = AddDevice("ip=127.0.0.1");
        singleBlock = AddBlock(single, "MAIN.W");
        Plugin().OnDeviceTimer(device);
        mainSession = SessionOf("127.0.0.1");
        backupSession = SessionOf("127.0.0.2");
        Plugin().OnDeviceTimer(single);
        ASSERT_EQ(TopicsOf("127.0.0.1").size(), 2u);
        ASSERT_EQ(TopicsOf("127.0.0.2").size(), 1u);
        mainTopic = TopicsOf("127.0.0.1")[0];
        backupTopic = TopicsOf("127.0.0.2")[0];
        Pass(device);
        Pass(single, 0);
        ASSERT_TRUE(WaitForData(block, Value(1))) << "the main link is in charge";
        ASSERT_TRUE(WaitForData(singleBlock, Value(3)));
    }

    // The value of MAIN.V on the first and on the second member, and of MAIN.W on the first.
    void SetValues(std::uint8_t first, std::uint8_t second, std::uint8_t other) {
        SetValue(pair->First(), "MAIN.V", {"int32_t", Value(first)});
        SetValue(pair->Second(), "MAIN.V", {"int32_t", Value(second)});
        SetValue(pair->First(), "MAIN.W", {"int32_t", Value(other)});
    }

    // Waits until a sample of the topic reached the plug-in's callback, taken or not, after those before this call.
    static void WaitForSampleOf(const std::string& topic) {
        HostDrv::TakeLogLines();
        ASSERT_TRUE(WaitForLog("TopicId:" + topic + " "));
    }

    static Bytes Value(std::uint8_t value) { return {value, 0, 0, 0}; }

    Sim::RedundantPair* pair = nullptr;
    DrvDeviceHandle device = nullptr;
    DrvBlockHandle block = nullptr;
    DrvDeviceHandle single = nullptr;
    DrvBlockHandle singleBlock = nullptr;
    std::string mainSession, backupSession, mainTopic, backupTopic;
};

TEST_F(PluginFailoverTest, BackupTakesOverAndGivesBackWithoutLosingValues) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(WaitForSampleOf(backupTopic));
    EXPECT_EQ(HostDrv::Block(block)->data, Value(1)) << "values of the backup are not taken";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x11", 8), 0);
    ASSERT_TRUE(WaitForData(block, Value(0x11))) << "the write reads back from the main member";

    // The pair switches: the second member becomes active; its values arrive, the first member's not.
    ASSERT_TRUE(NotifyRole(backupSession, true));
    Pass(device);
    EXPECT_EQ(LogsWith("SubchangeCB [active] plc[plc1] m_nConnStatus[0] ip[127.0.0.2]").size(), 1u);
    SetValues(4, 5, 6);
    EXPECT_TRUE(WaitForData(block, Value(5))) << "values of the backup link arrive after the switch";
    ASSERT_TRUE(WaitForData(singleBlock, Value(6))) << "another device's failover leaves this device alone";
    ASSERT_NO_FATAL_FAILURE(WaitForSampleOf(mainTopic));
    EXPECT_EQ(HostDrv::Block(block)->data, Value(5)) << "values of the first member are no longer taken";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x22", 8), 0);
    EXPECT_TRUE(WaitForData(block, Value(0x22))) << "the write reads back from the second member";

    // And back.
    ASSERT_TRUE(NotifyRole(mainSession, true));
    Pass(device);
    SetValues(7, 8, 9);
    ASSERT_TRUE(WaitForData(block, Value(7)));
    ASSERT_TRUE(WaitForData(singleBlock, Value(9)));
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x33", 8), 0);
    ASSERT_TRUE(WaitForData(block, Value(0x33)));

    const auto firstWrites = Requests(pair->First(), Sim::kSetAttributesRequest);
    const auto secondWrites = Requests(pair->Second(), Sim::kSetAttributesRequest);
    ASSERT_EQ(firstWrites.size(), 2u);
    ASSERT_EQ(secondWrites.size(), 1u);
    EXPECT_EQ(firstWrites[0].request.attribute.value, Bytes{0x11});
    EXPECT_EQ(secondWrites[0].request.attribute.value, Bytes{0x22});
    EXPECT_EQ(firstWrites[1].request.attribute.value, Bytes{0x33});
}

TEST_F(PluginFailoverTest, BackupRoleOfBothLinksLeavesNoLinkInCharge) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(NotifyRole(mainSession, false));
    Pass(device);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\1", 8), 15043);
    // With no link in charge values are delivered whatever the controllers' states.
    ASSERT_TRUE(NotifyExecutionState(mainSession, false));
    Pass(device);
    SetValues(4, 5, 6);
    EXPECT_TRUE(WaitForData(block, Value(4))) << "the device still reads its main map";
}

// Both members tell that they took over before the timer's next pass: the one that told last is in charge, whichever
// link the pass takes first.
TEST_F(PluginFailoverTest, RoleChangeToldLastHolds) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const std::string sessions[] = {mainSession, backupSession};
    Sim::Server* members[] = {&pair->First(), &pair->Second()};
    for (const int last : {0, 1}) {
        SCOPED_TRACE(std::string("told last: ") + Sim::RedundantPair::Address(last));
        ASSERT_TRUE(NotifyRole(sessions[1 - last], true));
        ASSERT_TRUE(NotifyRole(sessions[last], true));
        Pass(device);
        const std::size_t before = Requests(*members[last], Sim::kSetAttributesRequest).size();
        EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x44", 8), 0);
        EXPECT_EQ(Requests(*members[last], Sim::kSetAttributesRequest).size(), before + 1);
    }
}

}  // namespace
}  // namespace MardelTesting
