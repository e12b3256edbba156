// The host's writes: lengths, string blocks, and the refusals of the write path.
#include "PluginFixture.h"

#include <numeric>

namespace MardelTesting {
namespace {

using PluginWriteTest = PluginTest;

// The value of the last write the controller received, or nothing when it received none since `before`.
std::optional<std::vector<std::uint8_t>> LastWrite(const Sim::Server& sim, std::size_t before) {
    // Compares totals, so `before` must be counted just ahead of the write; if several arrived
    // since then, the newest is answered.
    const auto writes = PluginTest::Requests(sim, Sim::kSetAttributesRequest);
    if (writes.size() == before) {
        return std::nullopt;
    }
    return writes.back().request.attribute.value;
}

// Each row writes through a connected device and compares what reached the controller. The bit
// count rounds up to whole bytes, so 9 bits send 2. A block of type "0" loses one trailing zero
// byte: the 6 bytes of `ending` send 5, while the type "3" block sends both bytes of `rawZero`.
TEST_F(PluginWriteTest, BitLengthGivesTheBytesSentAndStringBlocksDropOneTerminator) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle raw = AddBlock(device, "plc:MAIN.RAW", "3", 4);
    DrvBlockHandle text = AddBlock(device, "plc:MAIN.TEXT", "0", 256);
    std::vector<char> source(600);
    std::iota(source.begin(), source.end(), 1);
    // The device is added but its timer has not run yet, so there is no link and the write is
    // refused.
    EXPECT_EQ(Plugin().OnWriteCmd(device, raw, 0, 0, source.data(), 8), 15043) << "not connected yet";
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(DeviceStatus(device), 1);
    // The write refused before the connection was not kept for later: connecting sends none.
    EXPECT_TRUE(Requests(*sim, Sim::kSetAttributesRequest).empty());

    const char ending[] = {'a', 'b', 'c', 'd', 'e', 0};
    const char zero[] = {0};
    const char rawZero[] = {7, 0};
    // 4103 bits still pass and round up to 513 bytes, while 4104 bits, exactly 513 bytes, are
    // refused with 15055, as are a zero or negative length and null data. A lone terminator in the
    // text block goes out as a write of no bytes, which differs from no write: `sent` is 0 there
    // and empty in the refused rows.
    const struct {
        DrvBlockHandle block;
        const char* data;
        std::int32_t bits;
        std::int32_t result;
        std::optional<std::size_t> sent;  // bytes sent: the first of `data`
    } cases[] = {
        {raw, source.data(), 8, 0, 1},
        {raw, source.data(), 9, 0, 2},
        {raw, source.data(), 4096, 0, 512},
        {raw, source.data(), 4097, 0, 513},
        {raw, source.data(), 4103, 0, 513},
        {raw, source.data(), 4104, 15055, {}},
        {raw, source.data(), 0, 15055, {}},
        {raw, source.data(), -8, 15055, {}},
        {raw, rawZero, 16, 0, 2},
        {text, ending, 48, 0, 5},
        {text, zero, 8, 0, 0},
        {raw, nullptr, 8, 15055, {}},
    };
    for (const auto& c : cases) {
        const std::size_t before = Requests(*sim, Sim::kSetAttributesRequest).size();
        // The offsets 3 and 1 do not shift the data: the bytes expected below start at the first
        // byte of `data`.
        EXPECT_EQ(Plugin().OnWriteCmd(device, c.block, 3, 1, c.data, c.bits), c.result) << c.bits;
        const auto written = LastWrite(*sim, before);
        ASSERT_EQ(written.has_value(), c.sent.has_value()) << c.bits;
        if (c.sent) {
            EXPECT_EQ(*written, std::vector<std::uint8_t>(c.data, c.data + *c.sent)) << c.bits;
        }
    }
    // The last row is refused, so the newest request is still that of the lone terminator; its
    // object name comes without the "plc:" of the block's address.
    const auto writes = Requests(*sim, Sim::kSetAttributesRequest);
    EXPECT_EQ(writes.back().request.objectName, "MAIN.TEXT");
    EXPECT_EQ(writes.back().request.attribute.dataType, "vector<uint8_t>");
    // The logged dump holds the terminator too, six bytes, while WriteLen names the five that are
    // sent.
    EXPECT_EQ(LogsWith("ByteOffset[3] BitOffset[1] Write[61 62 63 64 65 00] ;Actual writing length shall be "
                       "subject to WriteLen WriteLen[5]. ")
                  .size(),
              1u);
}

TEST_F(PluginWriteTest, StoppedControllerRefusesWrites) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    // Stored before the device first connects. The -1 below then comes from the stopped controller
    // and not from a missing link, which would give 15043.
    Sim::StoreExecutionState(sim->Model(), false);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle block = AddBlock(device, "MAIN.X");
    Plugin().OnDeviceTimer(device);
    Pass(device);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\1", 8), -1);
    EXPECT_EQ(LogsWith("PLC status is Stop, can not write!", 8).size(), 1u);
    EXPECT_TRUE(Requests(*sim, Sim::kSetAttributesRequest).empty());
}

// The answer tells the host whether the write was started: one the controller answered was, a refusal too (it is
// only logged); one that could not go out, or whose link closed before the answer, was not.
TEST_F(PluginWriteTest, WriteNeverAnsweredByTheControllerIsNotStarted) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle block = AddBlock(device, "plc:MAIN.W");
    // Refused as it is added (it names no variable); the host may write it all the same.
    DrvBlockHandle unnamed = HostDrv::AddBlock(device, {"unnamed", "plc:#3", "3", 4, 4});
    EXPECT_EQ(Plugin().OnDataBlockAdd(device, unnamed), -1);
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(DeviceStatus(device), 1);
    // The row that closes the connection comes last, because the rows before it need the link.
    const struct {
        const char* name;
        std::optional<Sim::ScriptedAnswer> answer;
        DrvBlockHandle block;
        std::int32_t result;
        std::size_t sent;  // write requests the controller received
    } cases[] = {
        {"refused",
         Sim::ScriptedAnswer{.requestType = Sim::kSetAttributesRequest,
                             .result = Sim::ResultCodes::Error(Sim::ResultCodes::kAttributeNameError)},
         block, 0, 1},
        {"no variable to write to", std::nullopt, unnamed, -1, 0},
        {"connection closed instead of the answer",
         Sim::ScriptedAnswer{.requestType = Sim::kSetAttributesRequest, .close = true}, block, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the lines of the row before, so that the counts of one below belong to this write.
        HostDrv::TakeLogLines();
        if (c.answer) {
            sim->Script(*c.answer);
        }
        const std::size_t before = Requests(*sim, Sim::kSetAttributesRequest).size();
        EXPECT_EQ(Plugin().OnWriteCmd(device, c.block, 0, 0, "\1", 8), c.result);
        // The total tells a write that failed before it left (0 more) from one that arrived but
        // got no answer (1 more); both return -1.
        EXPECT_EQ(Requests(*sim, Sim::kSetAttributesRequest).size(), before + c.sent);
        EXPECT_EQ(LogsWith("SetAttribute fail DescError", 16).size(), 1u);
        EXPECT_EQ(LogsWith("SetAttributes Error Device[plc1]", 16).size(), 1u);
    }
}

// The controller of the link in charge goes away: a write while the link still stands cannot reach it. A link that
// is down, here after a connect that found no controller at its address, sends nothing at all.
TEST_F(PluginWriteTest, WriteWithoutAControllerIsNotStarted) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle block = AddBlock(device, "plc:MAIN.W");
    DrvDeviceHandle unreached = AddDevice("ip=127.0.0.3");
    DrvBlockHandle unreachedBlock = AddBlock(unreached, "plc:MAIN.W");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(DeviceStatus(device), 1);
    Plugin().OnDeviceTimer(unreached);
    ASSERT_EQ(DeviceStatus(unreached), 0);

    // The timer is not run again after the stop, so the device still counts as connected and the
    // write is tried: it gives -1, where the device that never connected gives 15043.
    sim->Stop();
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\1", 8), -1) << "the link still stood";
    EXPECT_EQ(LogsWith("SetAttribute fail DescError", 16).size(), 1u);
    HostDrv::TakeLogLines();
    EXPECT_EQ(Plugin().OnWriteCmd(unreached, unreachedBlock, 0, 0, "\1", 8), 15043);
    EXPECT_EQ(LogsWith("Active device is not connected IP[127.0.0.3]").size(), 1u);
    EXPECT_EQ(LogsWith("SetAttributes Error Device[plc2]", 16).size(), 1u);
}

TEST_F(PluginWriteTest, NoLinkInChargeWhenBothControllersAreBackups) {
    Sim::RedundantPair* pair = StartPair();
    ASSERT_NE(pair, nullptr);
    // Only the first controller's role is changed here; the two backup lines expected below show
    // that the second is a backup already.
    Sim::StoreRedundancyRole(pair->First().Model(), Sim::RedundancyRole::Backup, 0);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    DrvBlockHandle block = AddBlock(device, "MAIN.X");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(LogsWith("SubchangeCB [backup] plc[plc1]").size(), 2u) << "each link takes its role as it connects";
    // Empties the log, so the check below proves that this refusal writes no line, unlike that of
    // a device without a link.
    HostDrv::ClearCalls();
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\1", 8), 15043);
    EXPECT_TRUE(HostDrv::LogLines().empty());
    // A further pass puts no link in charge, so the answer stays the same.
    Pass(device);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\1", 8), 15043);
    EXPECT_TRUE(Requests(pair->First(), Sim::kSetAttributesRequest).empty());
    EXPECT_TRUE(Requests(pair->Second(), Sim::kSetAttributesRequest).empty());
}

}  // namespace
}  // namespace MardelTesting
