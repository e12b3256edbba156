/*
 * Checks the CDR coder byte by byte: what the writer lays out and when it runs out of room, then
 * which encoded texts the reader takes or refuses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zvdds/Cdr.h"

namespace Varnix::Cdr {
namespace {

TEST(Cdr, WritesNumbersAndTextsAlignedBehindTheHeader) {
    // The 0xEE fill shows up in the comparison if the writer skips a padding byte without zeroing
    // it.
    std::vector<std::uint8_t> buffer(32, 0xEE);
    SerializeCdr writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    ASSERT_TRUE(writer.SerializeEncapsulation());
    ASSERT_TRUE(writer.Serialize(std::string("ab")));
    ASSERT_TRUE(writer.Serialize(std::uint32_t{7}));
    // Header 4, text length 4, "ab" with its NUL 3, one byte of padding to bring the number from
    // offset 11 to 12, number 4: 16 in all.
    EXPECT_EQ(writer.Length(), 4u + 4 + 3 + 1 + 4);
    const std::vector<std::uint8_t> expected{0, 1, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + writer.Length()), expected);

    std::vector<std::uint8_t> small(10);
    SerializeCdr tight(small.data(), static_cast<std::uint32_t>(small.size()));
    EXPECT_TRUE(tight.SerializeEncapsulation());
    // Header and length take 8 of the 10 bytes, leaving 2 for the 7 of "abcdef" and its NUL.
    EXPECT_FALSE(tight.Serialize(std::string("abcdef")));
    EXPECT_FALSE(tight.Serialize(std::uint32_t{1}));  // a failed coder stays failed
}

TEST(Cdr, ReadsOnlyWellFormedTexts) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool read;
        std::string text;
    };
    // The header's second byte picks the byte order, 1 for little-endian. A length counts the NUL,
    // so an empty text has 1 and 0 is refused. The huge length would wrap a 32-bit sum: 8 +
    // 0xFFFFFFFF gives 7, which looks in range.
    const std::vector<Case> cases{
        {"little-endian", {0, 1, 0, 0, 3, 0, 0, 0, 'h', 'i', 0}, true, "hi"},
        {"big-endian", {0, 0, 0, 0, 0, 0, 0, 3, 'h', 'i', 0}, true, "hi"},
        {"empty text", {0, 1, 0, 0, 1, 0, 0, 0, 0}, true, ""},
        {"length 0", {0, 1, 0, 0, 0, 0, 0, 0}, false, ""},
        {"no NUL", {0, 1, 0, 0, 2, 0, 0, 0, 'h', 'i'}, false, ""},
        {"length past the end", {0, 1, 0, 0, 9, 0, 0, 0, 'h', 'i', 0}, false, ""},
        {"huge length", {0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'h', 0}, false, ""},
        {"length cut", {0, 1, 0, 0, 3, 0}, false, ""},
        {"header cut", {0, 1}, false, ""},
    };
    for (const Case& c : cases) {
        DeserializeCdr reader(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
        // A refused text must leave the caller's string as it was.
        std::string text = "kept";
        const bool read = reader.DeserializeEncapsulation() && reader.Deserialize(text);
        EXPECT_EQ(read, c.read) << c.what;
        EXPECT_EQ(text, c.read ? c.text : "kept") << c.what;
    }
}

}  // namespace
}  // namespace Varnix::Cdr
