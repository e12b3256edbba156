// Values delivered to the plug-in's data callback: from the controller's images over DDS into the host's
// blocks, bounded by block and value, with the block states of missing values and of a stopped controller.
#include <algorithm>

#include "ControllerNotices.h"
#include "PluginFixture.h"
#include "controller_sim/ControllerStates.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PluginDeliveryTest : public PluginTest {
protected:
    // A connected device on one controller, with its blocks subscribed in one topic; the controller publishes
    // the values over DDS when `dds` is set.
    void Connect(bool dds = true) {
        Start(dds);
        Subscribe();
    }
    void Start(bool dds, std::chrono::milliseconds period = std::chrono::milliseconds(50)) {
        if (dds) {
            UseDds(period);
        }
        sim = StartController("127.0.0.1");
        ASSERT_NE(sim, nullptr);
    }
    void Subscribe() {
        device = AddDevice("ip=127.0.0.1");
        raw = AddBlock(device, "MAIN.RAW", "3", 4);
        text = AddBlock(device, "MAIN.TEXT", "0", 256);
        shortText = AddBlock(device, "MAIN.SHORT", "0", 8);
        pair = AddBlock(device, "MAIN.PAIR", "2", 2);
        Plugin().OnDeviceTimer(device);
        ASSERT_EQ(TopicsOf("127.0.0.1").size(), 1u);
        topic = TopicsOf("127.0.0.1")[0];
    }

    // Waits for a delivery that began after the plug-in saw the controller stop and has ended. One under way
    // as it saw the stop may end later, with the blocks written as before.
    static bool WaitForStoppedDelivery() {
        return HostDrv::WaitUntil(
            [] {
                bool stopped = false;
                for (const auto& line : HostDrv::LogLines()) {
                    stopped = stopped || line.text.find("SubscibeCallback PLC status[Stop].") != std::string::npos;
                    if (stopped && line.text.find("SubscibeCallback use time [") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            kWait);
    }

    static Bytes Data(DrvBlockHandle block) { return HostDrv::Block(block)->data; }
    static Bytes Text(const std::string& text, std::size_t size) {
        Bytes bytes(text.begin(), text.end());
        bytes.resize(size, 0);
        return bytes;
    }
    // A string as the controller's object model stores it.
    static Sim::StoredValue String(const std::string& text) {
        Bytes bytes{static_cast<std::uint8_t>(text.size()), static_cast<std::uint8_t>(text.size() >> 8), 0, 0};
        bytes.insert(bytes.end(), text.begin(), text.end());
        return {"string", bytes};
    }

    Sim::Server* sim = nullptr;
    DrvDeviceHandle device = nullptr;
    DrvBlockHandle raw = nullptr;
    DrvBlockHandle text = nullptr;
    DrvBlockHandle shortText = nullptr;
    DrvBlockHandle pair = nullptr;
    std::string topic;
};

TEST_F(PluginDeliveryTest, ControllerValuesReachTheirBlocksBoundedByBlockAndValue) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    SetValue(*sim, "MAIN.RAW", {"int32_t", {1, 2, 3, 4}});
    SetValue(*sim, "MAIN.TEXT", String(std::string(300, 'x')));  // more than a string variable holds
    SetValue(*sim, "MAIN.SHORT", String("longer than its block"));
    SetValue(*sim, "MAIN.PAIR", {"int8_t", {9}});  // shorter than its block
    ASSERT_NO_FATAL_FAILURE(Subscribe());

    ASSERT_TRUE(WaitForData(pair, {9, 0}));  // the last block of the topic
    EXPECT_EQ(Data(raw), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Data(text), Text(std::string(254, 'x'), 256));
    EXPECT_EQ(Data(shortText), Text("longer t", 8));
    EXPECT_EQ(DeviceStatus(device), 1);
    EXPECT_FALSE(LogsWith("string_validSize[254] updateblockdata success.", 1).empty());

    // A changed value and a write arrive with the next image; an emptied string clears its block.
    SetValue(*sim, "MAIN.TEXT", String(""));
    ASSERT_TRUE(WaitForData(text, Text("", 256)));
    EXPECT_EQ(Plugin().OnWriteCmd(device, raw, 0, 0, "\x05\x06\x07\x08", 32), 0);
    EXPECT_TRUE(WaitForData(raw, {5, 6, 7, 8})) << "the write reads back";
    EXPECT_EQ(Data(shortText), Text("longer t", 8));
}

// A controller alone on a loopback address that no interface carries, where its DDS side cannot listen itself.
TEST_F(PluginDeliveryTest, AControllerAloneOnASecondLoopbackAddressDeliversItsValues) {
    UseDds();
    sim = StartController("127.0.0.2");
    ASSERT_NE(sim, nullptr);
    device = AddDevice("ip=127.0.0.2");
    raw = AddBlock(device, "MAIN.RAW", "3", 4);
    Plugin().OnDeviceTimer(device);
    SetValue(*sim, "MAIN.RAW", {"int32_t", {1, 2, 3, 4}});
    EXPECT_TRUE(WaitForData(raw, {1, 2, 3, 4}));
    EXPECT_EQ(Plugin().OnWriteCmd(device, raw, 0, 0, "\x05\x06\x07\x08", 32), 0);
    EXPECT_TRUE(WaitForData(raw, {5, 6, 7, 8})) << "the write reads back";
}

TEST_F(PluginDeliveryTest, OddImagesAreBoundedByTheirValues) {
    ASSERT_NO_FATAL_FAILURE(Start(true, std::chrono::milliseconds(0)));
    // A controller that describes fewer variables than were subscribed, a string that states more characters
    // than it holds and one too short to hold its length.
    const std::string description =
        R"(<Types><Type><Struct name="O"><M name="a" typeInfo="DINT" index="0"/>)"
        R"(<M name="b" typeInfo="STRING" arrayDimensions="4" index="1"/>)"
        R"(<M name="c" typeInfo="STRING" arrayDimensions="1" index="2"/></Struct></Type></Types>)";
    sim->Script({.requestType = Sim::kSubscribeRequest,
                 .skip = 2,  // the subscriptions of the session itself
                 .types = std::vector<std::string>{"XMLType", description, "OddImage"}});
    ASSERT_NO_FATAL_FAILURE(Subscribe());
    std::string controllerTopic;
    for (const auto& [id, subscription] : sim->Model().Subscriptions()) {
        if (subscription.objectRef.front().objectName == "MAIN.RAW") {
            controllerTopic = id;
        }
    }
    const Bytes image = {1, 2, 3, 4, 254, 200, 'x', 'y', 3, 0, 0, 0};
    // Published again until it arrives: the reader may not have found the writer yet.
    ASSERT_TRUE(Varnix::Testing::RepeatUntil([&] { return sim->Dds()->PublishValue(controllerTopic, image); },
                                             [&] {
                                                 return Data(raw) == Bytes{1, 2, 3, 4};
                                             },
                                             std::chrono::milliseconds(100), kWait));
    ASSERT_TRUE(WaitForLog("SubscibeCallback use time ["));
    EXPECT_EQ(Data(text), Text("xy", 256));
    EXPECT_EQ(Data(shortText), Text("", 8));
    EXPECT_EQ(Data(pair), (Bytes{0, 0})) << "a block with no value is left alone";
}

TEST_F(PluginDeliveryTest, MissingValuesAndAStoppedControllerSetBlockStates) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    SetValue(*sim, "MAIN.RAW", {"?", {}});  // a variable the controller cannot read
    SetValue(*sim, "MAIN.TEXT", String("abc"));
    SetValue(*sim, "MAIN.PAIR", {"int16_t", {1, 2}});
    ASSERT_NO_FATAL_FAILURE(Subscribe());
    ASSERT_TRUE(WaitForData(text, Text("abc", 256)));
    EXPECT_EQ(BlockStatus(raw), 1) << "the controller cannot read MAIN.RAW";
    EXPECT_EQ(Data(raw), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(WaitForLog("Some tags can not be read in the batch data."));

    // The controller stops, and says so at once: its own samples of the state then agree.
    const std::string session = SessionOf("127.0.0.1");
    Sim::StoreExecutionState(sim->Model(), false);
    ASSERT_TRUE(NotifyExecutionState(session, false));
    Pass(device);
    HostDrv::ClearCalls();
    SetValue(*sim, "MAIN.TEXT", String("new"));
    ASSERT_TRUE(WaitForStoppedDelivery());
    EXPECT_EQ(BlockStatus(raw), 1);
    EXPECT_EQ(BlockStatus(text), 3);
    EXPECT_EQ(BlockStatus(pair), 3);
    EXPECT_EQ(Data(text), Text("abc", 256)) << "nothing is written while the controller is stopped";
    EXPECT_FALSE(LogsWith("SubscibeCallback PLC status[Stop]. Device[plc1] .").empty());

    Sim::StoreExecutionState(sim->Model(), true);
    ASSERT_TRUE(NotifyExecutionState(session, true));
    Pass(device);
    const auto shownGood = [&](DrvBlockHandle block) {
        const auto calls = HostDrv::Calls();
        return std::any_of(calls.begin(), calls.end(), [&](const HostDrv::HostCall& call) {
            return call.block == block && call.function == "Drv_UpdateBlockStatus" && call.value == 0;
        });
    };
    EXPECT_TRUE(shownGood(text) && shownGood(pair)) << "the blocks shown stopped hold their values again in the pass";
    EXPECT_FALSE(shownGood(raw)) << "one the controller cannot read stays so";
    EXPECT_TRUE(WaitForData(text, Text("new", 256)));
    EXPECT_EQ(BlockStatus(raw), 1);
    EXPECT_EQ(Data(text), Text("new", 256));
}

// Received ids that no controller sends, and deliveries after a deletion, go straight to the callback.
TEST_F(PluginDeliveryTest, OnlyTheStoredTopicMatchesAndEmptyOrInvalidIdsNever) {
    Connect(false);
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
    Connect(false);
    DeliverValues(topic, {{"DINT", {1, 1, 1, 1}}});
    DeleteDevice(device);
    HostDrv::ClearCalls();
    DeliverValues(topic, {{"DINT", {2, 2, 2, 2}}});
    for (const auto& call : HostDrv::Calls()) {
        EXPECT_NE(call.function, "Drv_UpdateBlockData");
        EXPECT_NE(call.function, "Drv_GetUserDataPtr");
    }
}

// The data callback of a deleted device's link may stay the client library's callback for samples no session claims
// (the process's, while another device's sessions live): called so, it touches nothing of the deleted device, and the
// device left gets its values as before.
TEST_F(PluginDeliveryTest, ADeletedDevicesCallbackLeftToTheLibraryTouchesNothingOfIt) {
    Connect(false);
    const DrvDeviceHandle deleted = AddDevice("ip=127.0.0.1");
    AddBlock(deleted, "MAIN.OTHER");
    Plugin().OnDeviceTimer(deleted);
    ASSERT_EQ(TopicsOf("127.0.0.1").size(), 2u);
    DeleteDevice(deleted);

    DeliverValues("claimed by no session", {{"DINT", {9, 9, 9, 9}}});
    DeliverValues(topic, {{"DINT", {3, 0, 0, 0}}});
    EXPECT_EQ(Data(raw)[0], 3);
}

}  // namespace
}  // namespace MardelTesting
