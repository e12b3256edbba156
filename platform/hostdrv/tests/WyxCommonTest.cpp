/*
 * Checks both buffer functions with tables of sizes, including those where the text just fits, is
 * cut, or leaves room for the terminator alone.
 */
#include "hostdrv/WyxCommon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(WyxCommonTest, StrNCopyStaysWithinTheDestination) {
    struct Case {
        const char* source;
        std::size_t size;
        std::string expected;
    };
    for (const Case& c : {Case{"abcdef", 4, "abc"}, Case{"ab", 4, "ab"}, Case{"abc", 4, "abc"}, Case{nullptr, 4, ""},
                          Case{"abc", 1, ""}}) {
        char buffer[8];
        // The filler makes a stray write visible: buffer[c.size] is the first byte the copy must
        // leave alone.
        std::memset(buffer, 'x', sizeof buffer);
        wyxcommon::Safe_StrNCopy(buffer, c.source, c.size);
        EXPECT_EQ(std::string(buffer), c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the size";
    }
}

TEST(WyxCommonTest, HexDumpStopsAtTheBufferSize) {
    const unsigned char bytes[] = {0x00, 0x1f, 0xA0, 0xff};
    struct Case {
        std::int32_t size;
        std::string expected;
    };
    // Size 5 leaves 4 characters beside the terminator, one short of "00 1F", so only "00"
    // appears.
    for (const Case& c : {Case{64, "00 1F A0 FF"}, Case{6, "00 1F"}, Case{5, "00"}, Case{1, ""}}) {
        char text[64];
        std::int32_t size = c.size;
        ASSERT_EQ(wyxcommon::HexDumpBuf(bytes, 4, text, &size), 0);
        EXPECT_EQ(std::string(text), c.expected);
        EXPECT_EQ(size, static_cast<std::int32_t>(c.expected.size()));
    }
    // Size 0 has no room even for the terminator, so the call is refused.
    std::int32_t size = 0;
    char text[1];
    EXPECT_EQ(wyxcommon::HexDumpBuf(bytes, 4, text, &size), -1);
}

}  // namespace
