// Values delivered to the plug-in's data callback: into the host's blocks, bounded by block and value, with
// the block states of missing values and of a stopped controller.
#include "ControllerNotices.h"
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PluginDeliveryTest : public PluginTest {
protected:
    // A connected device on one controller, with its blocks subscribed in one topic.
    void Connect(Sim::ControllerConfig config = {}) {
        sim = StartController("127.0.0.1", std::move(config));
        ASSERT_NE(sim, nullptr);
        device = AddDevice("ip=127.0.0.1");
        raw = AddBlock(device, "MAIN.RAW", "3", 4);
        text = AddBlock(device, "MAIN.TEXT", "0", 256);
        shortText = AddBlock(device, "MAIN.SHORT", "0", 8);
        pair = AddBlock(device, "MAIN.PAIR", "2", 2);
        Plugin().OnDeviceTimer(device);
        ASSERT_EQ(TopicsOf("127.0.0.1").size(), 1u);
        topic = TopicsOf("127.0.0.1")[0];
    }

    static Bytes Data(DrvBlockHandle block) { return HostDrv::Block(block)->data; }
    static Bytes Text(const std::string& text, std::size_t size) {
        Bytes bytes(text.begin(), text.end());
        bytes.resize(size, 0);
        return bytes;
    }

    Sim::Server* sim = nullptr;
    DrvDeviceHandle device = nullptr;
    DrvBlockHandle raw = nullptr;
    DrvBlockHandle text = nullptr;
    DrvBlockHandle shortText = nullptr;
    DrvBlockHandle pair = nullptr;
    std::string topic;
};

TEST_F(PluginDeliveryTest, ValuesReachTheirBlocksBoundedByBlockAndValue) {
    Connect();
    DeliverValues(topic, {{"DINT", {1, 2, 3, 4, 5, 6}},
                          CountedString("abc", 3),
                          CountedString("xy", 200),  // states more characters than it holds
                          {"INT", {9}}});            // shorter than its block
    EXPECT_EQ(Data(raw), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Data(text), Text("abc", 256));
    EXPECT_EQ(Data(shortText), Text("xy", 8));
    EXPECT_EQ(Data(pair), (Bytes{9, 0}));
    const auto state = HostDrv::Device(device);
    EXPECT_EQ(state->status, 1);
    EXPECT_EQ(state->updateMarks, 1u);
    EXPECT_EQ(LogsWith("string_validSize[200] updateblockdata success.", 1).size(), 1u);
    EXPECT_EQ(LogsWith("SubscibeCallback use time [", 2).size(), 1u);

    // Fewer values update the first blocks only; surplus values are left; an empty string clears its block.
    DeliverValues(topic, {{"DINT", {7, 7, 7, 7}}, CountedString("", 0)});
    EXPECT_EQ(Data(raw), (Bytes{7, 7, 7, 7}));
    EXPECT_EQ(Data(text), Text("", 256));
    EXPECT_EQ(Data(shortText), Text("xy", 8));
    DeliverValues(
        topic,
        {{"DINT", {8, 8, 8, 8}}, CountedString("a", 1), CountedString("b", 1), {"INT", {1, 1}}, {"INT", {2, 2}}});
    EXPECT_EQ(Data(pair), (Bytes{1, 1}));
    // A string value too short to hold its length byte writes an empty string.
    DeliverValues(topic, {{"DINT", {8, 8, 8, 8}}, {"STRING", {3}}});
    EXPECT_EQ(Data(text), Text("", 256));
}

TEST_F(PluginDeliveryTest, MissingValuesAndAStoppedControllerSetBlockStates) {
    Connect();
    DeliverValues(topic, {{"?", {}}, CountedString("abc", 3)});
    EXPECT_EQ(BlockStatus(raw), 1);
    EXPECT_EQ(Data(raw), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Data(text), Text("abc", 256));
    EXPECT_EQ(LogsWith("Some tags can not be read in the batch data.", 8).size(), 1u);

    const std::string session = SessionOf("127.0.0.1");
    ASSERT_TRUE(NotifyExecutionState(session, false));
    Pass(device);
    HostDrv::ClearCalls();
    DeliverValues(topic, {{"?", {}}, CountedString("new", 3), CountedString("n", 1), {"INT", {5, 5}}});
    EXPECT_EQ(BlockStatus(raw), 1);
    EXPECT_EQ(BlockStatus(text), 3);
    EXPECT_EQ(BlockStatus(pair), 3);
    EXPECT_EQ(Data(text), Text("abc", 256)) << "nothing is written while the controller is stopped";
    EXPECT_EQ(LogsWith("SubscibeCallback PLC status[Stop]. Device[plc1] .").size(), 1u);
    EXPECT_EQ(LogsWith("SubscibeCallback use time [").size(), 1u);

    ASSERT_TRUE(NotifyExecutionState(session, true));
    Pass(device);
    DeliverValues(topic, {{"DINT", {4, 3, 2, 1}}, CountedString("run", 3)});
    EXPECT_EQ(Data(raw), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(Data(text), Text("run", 256));
}

TEST_F(PluginDeliveryTest, OnlyTheStoredTopicMatchesAndEmptyOrInvalidIdsNever) {
    Connect();
    const struct {
        std::string received;
        bool delivered;
    } cases[] = {
        {topic, true},
        {"prefix-" + topic + "-suffix", true},  // a stored id inside a longer received id
        {topic.substr(1), false},
        {"", false},
        {"InvalidTopic", false},
        {"x", false},
    };
    std::uint8_t next = 1;
    for (const auto& c : cases) {
        DeliverValues(c.received, {{"DINT", {next, 0, 0, 0}}});
        EXPECT_EQ(Data(raw)[0] == next, c.delivered) << "'" << c.received << "'";
        ++next;
    }
    // A device whose topic was refused keeps the invalid id, which never matches a delivery.
    DrvDeviceHandle other = AddDevice("ip=127.0.0.1");
    DrvBlockHandle otherBlock = AddBlock(other, "MAIN.OTHER");
    Sim::ScriptedAnswer refusal;
    refusal.requestType = Sim::kSubscribeRequest;
    refusal.skip = 2;
    refusal.result = -1;
    refusal.types = std::vector<std::string>{};
    sim->Script(refusal);
    Plugin().OnDeviceTimer(other);
    DeliverValues("InvalidTopic", {{"DINT", {9, 9, 9, 9}}});
    DeliverValues("", {{"DINT", {9, 9, 9, 9}}});
    EXPECT_EQ(Data(otherBlock), (Bytes{0, 0, 0, 0}));
    EXPECT_NE(Data(raw)[0], 9);
}

TEST_F(PluginDeliveryTest, DeletedDeviceGetsNoMoreValues) {
    Connect();
    DeliverValues(topic, {{"DINT", {1, 1, 1, 1}}});
    DeleteDevice(device);
    HostDrv::ClearCalls();
    DeliverValues(topic, {{"DINT", {2, 2, 2, 2}}});
    for (const auto& call : HostDrv::Calls()) {
        EXPECT_NE(call.function, "Drv_UpdateBlockData");
        EXPECT_NE(call.function, "Drv_GetUserDataPtr");
    }
}

}  // namespace
}  // namespace MardelTesting
