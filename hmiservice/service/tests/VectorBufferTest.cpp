/*
 * Checks a byte buffer that is filled by writes and then read from the front, with each test
 * building its own buffer. The parameterized test writes a running byte sequence in pieces and
 * compares both the flattened image and one full read with it. The other tests follow the read
 * position through short reads, peeks, late writes and images assigned or lent instead of written.
 * Refused reads and writes return -1, and the reads that follow show that nothing was consumed.
 */
#include "VectorBuffer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace Varnix::PF::Serializer {
namespace {

// Bytes count up from `start` and wrap from 255 to 0, so sizes above 256 repeat the sequence.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t start = 0) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

// Writes `pieces` one after the other and reads everything back in one read.
struct WriteCase {
    const char* name;
    std::vector<std::size_t> pieces;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in place
// of its raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class VectorBufferWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(VectorBufferWrites, ReadReturnsEveryByteInOrderAcrossBlocks) {
    VectorBuffer buffer;
    std::vector<std::uint8_t> expected;
    std::uint8_t next = 0;
    for (const std::size_t size : GetParam().pieces) {
        const auto piece = Pattern(size, next);
        // Carries the sequence into the next piece modulo 256: after 4095 bytes `next` is 255, so
        // a second piece of one byte holds 255, as one write of 4096 would.
        next = static_cast<std::uint8_t>(next + size);
        ASSERT_EQ(buffer.Write(piece.data(), static_cast<std::int32_t>(size)), static_cast<std::int64_t>(size));
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    std::vector<std::uint8_t> image;
    buffer.Flatten(image);
    EXPECT_EQ(image, expected);

    // The spare byte gives the oversized read room. That read must fail whole, and the exact read
    // after it must still start at the first byte, which also shows that Flatten consumed nothing.
    std::vector<std::uint8_t> read(expected.size() + 1);
    EXPECT_EQ(buffer.Read(read.data(), static_cast<std::int32_t>(expected.size() + 1)), -1);
    ASSERT_EQ(buffer.Read(read.data(), static_cast<std::int32_t>(expected.size())),
              static_cast<std::int64_t>(expected.size()));
    read.pop_back();
    EXPECT_EQ(read, expected);
}

// The sizes lie around the 4096 boundary; 10000 spans 4096 + 4096 + 1808.
INSTANTIATE_TEST_SUITE_P(, VectorBufferWrites,
                         ::testing::Values(WriteCase{"OneByte", {1}}, WriteCase{"JustBelowBlock", {4095}},
                                           WriteCase{"ExactBlock", {4096}}, WriteCase{"BlockInTwoWrites", {4095, 1}},
                                           WriteCase{"ThreeBlocksInOneWrite", {10000}},
                                           WriteCase{"ManySmallAcrossBoundary", {1000, 1000, 1000, 1000, 1000}},
                                           WriteCase{"ZeroLengthInBetween", {10, 0, 10}}),
                         [](const auto& info) { return info.param.name; });

TEST(VectorBuffer, ShortReadFailsWithoutMovingThePosition) {
    VectorBuffer buffer;
    const auto bytes = Pattern(10);
    buffer.Write(bytes.data(), 10);
    std::uint8_t out[16] = {};
    EXPECT_EQ(buffer.Read(out, 4), 4);
    // Six of the ten bytes are left, so seven are refused; the next read still starts at byte 4.
    EXPECT_EQ(buffer.Read(out, 7), -1);
    EXPECT_EQ(buffer.Read(out, 6), 6);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(buffer.Read(out, 0), 0);
    EXPECT_EQ(buffer.Read(out, 1), -1);
}

TEST(VectorBuffer, PeekShowsTheUnreadBytesAcrossBlocksAndReadsGoOnAfterAdvance) {
    VectorBuffer buffer;
    const auto bytes = Pattern(5000);
    buffer.Write(bytes.data(), 4000);
    buffer.Write(bytes.data() + 4000, 1000);
    std::uint8_t out[8] = {};
    ASSERT_EQ(buffer.Read(out, 3), 3);
    // 5000 written less 3 read leaves 4997, one fewer than asked for.
    EXPECT_EQ(buffer.Peek(4998), nullptr);
    const std::uint8_t* shown = buffer.Peek(4997);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(std::equal(bytes.begin() + 3, bytes.end(), shown));
    // Leaves 4997 - 4990 = 7 bytes.
    buffer.Advance(4990);
    EXPECT_EQ(buffer.Read(out, 8), -1);
    ASSERT_EQ(buffer.Read(out, 7), 7);
    EXPECT_EQ(out[6], bytes[4999]);
    EXPECT_EQ(buffer.Peek(1), nullptr);
}

TEST(VectorBuffer, EmptyBufferReadsNothing) {
    VectorBuffer buffer;
    std::uint8_t out = 0;
    EXPECT_EQ(buffer.Read(&out, 0), 0);
    EXPECT_EQ(buffer.Read(&out, 1), -1);
    EXPECT_EQ(buffer.Write(&out, 0), 0);
    EXPECT_EQ(buffer.Read(&out, 1), -1);
}

TEST(VectorBuffer, BytesWrittenAfterReadingStartedAreNotReturned) {
    VectorBuffer buffer;
    const auto bytes = Pattern(4);
    buffer.Write(bytes.data(), 4);
    std::uint8_t out[8] = {};
    ASSERT_EQ(buffer.Read(out, 2), 2);
    EXPECT_EQ(buffer.Write(bytes.data(), 4), 4);
    // Two of the first four bytes remain; the later write succeeds but adds nothing to them.
    EXPECT_EQ(buffer.Read(out, 3), -1);
    EXPECT_EQ(buffer.Read(out, 2), 2);
}

TEST(VectorBuffer, AssignedImageIsReadAsItStands) {
    VectorBuffer buffer;
    buffer.m_flat = {7, 8, 9};
    std::uint8_t out[3] = {};
    ASSERT_EQ(buffer.Read(out, 3), 3);
    EXPECT_EQ(out[2], 9);
}

TEST(VectorBuffer, LentImageIsReadInPlace) {
    // Declared before the buffer so that it outlives it, as the buffer reads these bytes where
    // they lie.
    const std::vector<std::uint8_t> image = {7, 8, 9, 10};
    VectorBuffer buffer;
    buffer.Lend(image);
    std::uint8_t out[3] = {};
    ASSERT_EQ(buffer.Read(out, 1), 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(buffer.Show(2), image.data() + 1);  // shown where it lies, not in a copy
    buffer.Pass(2);
    EXPECT_EQ(buffer.Read(out, 2), -1);  // one byte left
    EXPECT_EQ(buffer.Read(out, 0), 0);
    ASSERT_EQ(buffer.Read(out, 1), 1);
    EXPECT_EQ(out[0], 10);

    const std::vector<std::uint8_t> none;
    VectorBuffer empty;
    empty.Lend(none);
    EXPECT_EQ(empty.Read(out, 1), -1);
}

TEST(VectorBuffer, NegativeLengthsAreRefused) {
    VectorBuffer buffer;
    std::uint8_t byte = 1;
    EXPECT_EQ(buffer.Write(&byte, -1), -1);
    buffer.Write(&byte, 1);
    // The refused read must leave the single byte for the next one.
    EXPECT_EQ(buffer.Read(&byte, -1), -1);
    EXPECT_EQ(buffer.Read(&byte, 1), 1);
}

}  // namespace
}  // namespace Varnix::PF::Serializer
