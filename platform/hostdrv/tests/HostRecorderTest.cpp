/*
 * Calls the Drv_ functions and CWYXLog and checks their effect through the HostDrv functions.
 * Devices, blocks, recorded calls and log lines live in state shared by the whole process, so the
 * fixture resets it around each test. Within a test the device comes first, as its handle is
 * needed to add a block. Refusals show as -1 or null.
 */
#include "hostdrv/HostRecorder.h"

#include <gtest/gtest.h>

#include <thread>

#include "hostdrv/CWYXLog.h"

namespace {

class HostRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { HostDrv::Reset(); }
    void TearDown() override { HostDrv::Reset(); }
};

TEST_F(HostRecorderTest, BlockDataIsCopiedWithinTheBlockOnly) {
    DrvDeviceHandle device = HostDrv::AddDevice({"dev", "", "", "", "", 0});
    DrvBlockHandle block = HostDrv::AddBlock(device, {"b", "DB1", "3", 4, 4});
    const char bytes[] = {1, 2, 3, 4, 5};
    // Offset 1 and length 3 fill bytes 1 to 3 with 2, 3, 4; byte 0 keeps its initial 0.
    EXPECT_EQ(Drv_UpdateBlockData(device, block, bytes + 1, 1, 3, 0, nullptr), 0);
    // 1 + 4 = 5 runs past the 4-byte block, so the whole update is refused rather than cut short.
    EXPECT_EQ(Drv_UpdateBlockData(device, block, bytes, 1, 4, 0, nullptr), -1);
    EXPECT_EQ(Drv_UpdateBlockData(device, block, bytes, -1, 1, 0, nullptr), -1);
    const auto state = HostDrv::Block(block);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->data, (std::vector<std::uint8_t>{0, 2, 3, 4}));
    EXPECT_EQ(state->dataUpdates, 1u);
}

// A block of no bytes holds no buffer: its updates copy nothing (the sanitizers see a copy to its null data).
TEST_F(HostRecorderTest, EmptyBlockTakesUpdatesOfNoBytes) {
    DrvDeviceHandle device = HostDrv::AddDevice({"dev", "", "", "", "", 0});
    DrvBlockHandle block = HostDrv::AddBlock(device, {"b", "DB1", "3", 0, 0});
    const char bytes[] = {1};
    EXPECT_EQ(Drv_UpdateBlockData(device, block, bytes, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Drv_UpdateBlockData(device, block, bytes, 0, 1, 0, nullptr), -1);
    const auto state = HostDrv::Block(block);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->data.empty());
    EXPECT_EQ(state->dataUpdates, 1u);
}

TEST_F(HostRecorderTest, RemovedDeviceIsUnknownToTheHostFunctions) {
    DrvDeviceHandle device = HostDrv::AddDevice({"dev", "ip=127.0.0.1", "u", "p", "", 500});
    DrvBlockHandle block = HostDrv::AddBlock(device, {"b", "DB1", "3", 4, 4});
    int object = 0;
    ASSERT_EQ(Drv_SetUserDataPtr(device, 0, &object), 0);
    EXPECT_EQ(Drv_GetUserDataPtr(device, 0), &object);
    // Slots run from 0 to kDrvUserDataSlots - 1, so this index is the first one out of range.
    EXPECT_EQ(Drv_SetUserDataPtr(device, kDrvUserDataSlots, &object), -1);
    EXPECT_STREQ(Drv_GetDeviceInfo(device)->connParam, "ip=127.0.0.1");
    EXPECT_EQ(Drv_GetDeviceInfo(device)->cycleMs, 500);

    // Removing the device takes its blocks along: the block's handle finds nothing afterwards
    // either.
    HostDrv::RemoveDevice(device);
    EXPECT_EQ(Drv_GetDeviceInfo(device), nullptr);
    EXPECT_EQ(Drv_GetDataBlockInfo(block), nullptr);
    EXPECT_EQ(Drv_GetUserDataPtr(device, 0), nullptr);
    EXPECT_EQ(Drv_UpdateDevStatus(device, 1), -1);
    // Has to stay the last host call before Calls(), whose final entry is checked for this
    // function and the value 2.
    EXPECT_EQ(Drv_UpdateBlockStatus(device, block, 2), -1);
    // Every call is recorded, also those that found nothing.
    const auto calls = HostDrv::Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().function, "Drv_UpdateBlockStatus");
    EXPECT_EQ(calls.back().value, 2);
}

TEST_F(HostRecorderTest, LogMessagesAreFormattedAndFilteredByLevel) {
    CWYXLog log;
    log.SetLogFileNameThread("plug");
    // Level 2 lies below the threshold and is dropped; level 16 passes.
    HostDrv::SetLogThreshold(4);
    log.NewLogMessage(2, 0, 10, "Op", "hidden %d", 1);
    log.NewLogMessage(16, -1, 11, "Op", "failed [%s] %ld", "x", 7L);
    const auto lines = HostDrv::LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 16);
    EXPECT_EQ(lines[0].code, -1);
    EXPECT_EQ(lines[0].line, 11);
    EXPECT_EQ(lines[0].function, "Op");
    EXPECT_EQ(lines[0].text, "failed [x] 7");
    EXPECT_EQ(HostDrv::Calls().front().text, "plug");
}

TEST_F(HostRecorderTest, WaitUntilWakesOnACallFromAnotherThread) {
    DrvDeviceHandle device = HostDrv::AddDevice({"dev", "", "", "", "", 0});
    std::thread reporter([device] { Drv_UpdateDevStatus(device, 1); });
    // A fatal assertion here would return before the join, and destroying a joinable std::thread
    // terminates the program.
    EXPECT_TRUE(
        HostDrv::WaitUntil([device] { return HostDrv::Device(device)->status == 1; }, std::chrono::seconds(10)));
    reporter.join();
    // A condition that never holds ends the wait with false once its 20 ms are over.
    EXPECT_FALSE(HostDrv::WaitUntil([] { return false; }, std::chrono::milliseconds(20)));
}

}  // namespace
