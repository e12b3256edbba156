/*
 * Pins down the text form of the host's configuration and of its write orders. The configuration
 * tests feed whole texts to ReadHostConfig through a string stream and check either the devices it
 * returns, each with its own blocks, or the error text it leaves; write orders go to
 * ParseWriteOrder as single strings.
 */
#include "drvhost/HostConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "drvhost/HostRun.h"

namespace {

using DrvHost::ReadHostConfig;

TEST(HostConfigTest, DevicesAndTheirBlocksAreRead) {
    ::setenv("DRVHOST_TEST_SECRET", "s3cret", 1);
    // The text mixes a remark, an empty line, and block lines with and without indentation, so it
    // also shows that a block belongs to the device line above it, whatever its indentation.
    std::istringstream text(
        "# a pair\n"
        "device plc1 ip=127.0.0.1;ip2=127.0.0.2 admin $DRVHOST_TEST_SECRET PLCProductNumber=Q8 500\n"
        "  block counter plc:MAIN.COUNTER 3 4 4\n"
        "\n"
        "block name plc:MAIN.NAME 0 256 256\n"
        "device plc2 - - - - 0\n");
    std::string error;
    const auto setups = ReadHostConfig(text, error);
    ASSERT_TRUE(setups) << error;
    ASSERT_EQ(setups->size(), 2u);
    const auto& first = (*setups)[0];
    EXPECT_EQ(first.device.connParam, "ip=127.0.0.1;ip2=127.0.0.2");
    EXPECT_EQ(first.device.password, "s3cret");
    EXPECT_EQ(first.device.extParam, "PLCProductNumber=Q8");
    EXPECT_EQ(first.device.cycleMs, 500);
    ASSERT_EQ(first.blocks.size(), 2u);
    EXPECT_EQ(first.blocks[1].address, "plc:MAIN.NAME");
    EXPECT_EQ(first.blocks[1].itemSize, 256);
    // A lone "-" stands for an empty field, so that the later fields keep their places.
    EXPECT_EQ((*setups)[1].device.connParam, "");
    EXPECT_TRUE((*setups)[1].blocks.empty());
}

TEST(HostConfigTest, FaultyLinesAreRefusedWithTheirNumber) {
    ::unsetenv("DRVHOST_TEST_UNSET");
    // The numeric cases cover both ends: 70000 and 2000000 are refused as too large, -1 as
    // negative, and a 0 in either of the last two fields as a size of 0.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"block b a 3 4 4\n", "line 1: a block needs a device above it"},
        {"device d - - - -\n", "line 1: expected: device"},
        {"device d - - - - x\n", "line 1: expected: device"},
        {"device d - - - - 0\nblock b a 3 4\n", "line 2: expected: block"},
        {"device d - - - - 0\nblock b a 3 70000 4\n", "line 2: expected: block"},
        {"device d - - - - 0\nblock b a 3 4 2000000\n", "line 2: expected: block"},
        {"device d - - - - 0\nblock b a 3 4 -1\n", "line 2: expected: block"},
        {"device d - - - - 0\nblock zero a 3 0 4\n", "line 2: block 'zero' has size 0"},
        {"device d - - - - 0\nblock b a 3 4 4\nblock zero a 3 4 0\n", "line 3: block 'zero' has size 0"},
        {"device d - - - - 0\ndevice e - u $DRVHOST_TEST_UNSET - 0\n",
         "line 2: the password variable DRVHOST_TEST_UNSET is not set"},
        {"tag t\n", "line 1: unknown record 'tag'"},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.text);
        std::string error;
        EXPECT_FALSE(ReadHostConfig(text, error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check: the message may go on after the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(HostConfigTest, WriteOrdersNameABlockAndHexBytes) {
    const auto order = DrvHost::ParseWriteOrder("plc1/counter=0A0bFF");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->device, "plc1");
    EXPECT_EQ(order->block, "counter");
    EXPECT_EQ(order->bytes, (std::vector<std::uint8_t>{0x0A, 0x0B, 0xFF}));
    // In turn: no slash, no device, no block, no bytes, half a byte, a digit that is not
    // hexadecimal, and no equals sign.
    for (const char* bad : {"plc1counter=00", "/b=00", "d/=00", "d/b=", "d/b=0", "d/b=0g", "d/b"}) {
        EXPECT_FALSE(DrvHost::ParseWriteOrder(bad)) << bad;
    }
}

}  // namespace
