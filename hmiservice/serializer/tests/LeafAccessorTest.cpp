// Scalar, string, fixed-array, map and byte/string-vector accessors, driven by member type id.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AccessorTestSupport.h"
#include "serializer/ReadBudget.h"
#include "serializer/ResultWords.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

// Drives the accessors through a table of values with their exact wire bytes: each row hides its
// C++ type behind an encode and a decode-and-compare closure, so one loop can treat integers,
// strings, arrays, maps and vectors alike. One test writes the rows and compares bytes and write
// lengths; another writes and reads them back across versions and memory modes. The remaining
// tests go straight to the accessors for what a table row cannot express: targets already filled,
// null addresses, ids without an accessor, and agreement between the two registries. Rows are
// rebuilt for each test and each run gets its own buffer and context, so no state passes between
// them.
struct LeafCase {
    std::string name;
    std::uint32_t memberTypeId;
    std::string hex;                   // expected bytes
    std::vector<std::int32_t> writes;  // expected write lengths; empty: not checked
    std::function<ResultCode(IBuffer&, Context&, std::uint32_t)> encode;
    std::function<::testing::AssertionResult(IBuffer&, Context&, std::uint32_t)> decodeAndCompare;
};

// V is deduced from the argument and has to be the type that the accessor for `id` works on. The
// id is a run-time number, so the compiler cannot check the pair; hence 7u and the static_casts in
// the table, where a plain 7 would make V an int.
template <class V>
LeafCase Leaf(std::string name, std::uint32_t id, V value, std::string hex, std::vector<std::int32_t> writes = {}) {
    // Both closures share this one value, which keeps its address valid for as long as a copy of
    // the case exists.
    auto held = std::make_shared<V>(std::move(value));
    return {std::move(name),
            id,
            std::move(hex),
            std::move(writes),
            [held, id](IBuffer& buffer, Context& context, std::uint32_t version) {
                return Encode(id, held.get(), buffer, context, version);
            },
            [held, id](IBuffer& buffer, Context& context, std::uint32_t version) -> ::testing::AssertionResult {
                // Starts from a zero value, so a setter that stored nothing is caught by the
                // comparison for non-zero values only. For empty strings, maps and vectors the
                // caller's check of the remaining bytes has to notice it.
                V read{};
                const ResultCode status = Decode(id, &read, buffer, context, version);
                if (status < 0) return ::testing::AssertionFailure() << "status " << status;
                // For floats == treats -0.0f and 0.0f as equal, so a lost sign passes here; the
                // byte comparison against 00 00 00 80 is what pins it.
                if (!(read == *held)) return ::testing::AssertionFailure() << "value differs after the round trip";
                return ::testing::AssertionSuccess();
            }};
}

// Twenty different values, 01 to 14 in hex, so that a swapped, repeated or dropped element changes
// the expected bytes.
std::array<unsigned char, 20> Bytes1To20() {
    std::array<unsigned char, 20> a{};
    for (int i = 0; i < 20; ++i) a[i] = static_cast<unsigned char>(i + 1);
    return a;
}

// Numbers are little-endian, and strings, maps and vectors start with a four-byte count: "x" is 01
// 00 00 00 78. Fixed arrays carry no count. Map entries follow std::map order, which compares
// chars as unsigned: B (42), a (61), ab, b (62), then the byte 80 last.
std::vector<LeafCase> GoldenCases() {
    const std::string letters300(300, 'q');
    // 300 is 0x12C, so the count takes two non-zero bytes and shows their order; 'q' is 71 in hex.
    std::string hex300 = "2C 01 00 00";
    for (int i = 0; i < 300; ++i) hex300 += " 71";
    return {
        Leaf("uint32", 37, 7u, "07 00 00 00", {4}),
        Leaf("bool", 26, true, "01", {1}),
        Leaf("uint8", 21, static_cast<std::uint8_t>(0xAB), "AB", {1}),
        Leaf("uint16", 18, static_cast<std::uint16_t>(0x1234), "34 12", {2}),
        Leaf("int16 minus two", 31, static_cast<std::int16_t>(-2), "FE FF", {2}),
        Leaf("int64 minus one", 23, std::int64_t{-1}, "FF FF FF FF FF FF FF FF", {8}),
        Leaf("uint64", 0, std::uint64_t{0x0102030405060708}, "08 07 06 05 04 03 02 01", {8}),
        Leaf("float 1.5", 5, 1.5f, "00 00 C0 3F", {4}),
        Leaf("float minus zero", 5, -0.0f, "00 00 00 80", {4}),
        Leaf("double 1.5", 65, 1.5, "00 00 00 00 00 00 F8 3F", {8}),
        Leaf("enum", 43, 2u, "02 00 00 00", {4}),
        Leaf("empty string", 25, std::string(), "00 00 00 00", {4}),
        Leaf("string x", 25, std::string("x"), "01 00 00 00 78", {4, 1}),
        Leaf("string of 300", 25, letters300, hex300, {4, 300}),
        Leaf("array of 20 bytes", 35, Bytes1To20(), "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14",
             std::vector<std::int32_t>(20, 1)),
        Leaf("array of 8 words", 80, std::array<unsigned short, 8>{0x1234},
             "34 12 00 00 00 00 00 00 00 00 00 00 00 00 00 00", std::vector<std::int32_t>(8, 2)),
        Leaf("array of 16 bytes", 74, std::array<unsigned char, 16>{9},
             "09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
        Leaf("map string to uint32 in key order", 47, std::map<std::string, unsigned int>{{"b", 2}, {"a", 1}},
             "02 00 00 00 01 00 00 00 61 01 00 00 00 01 00 00 00 62 02 00 00 00"),
        Leaf("map keys: upper case, prefix, high byte", 29,
             std::map<std::string, std::string>{{"b", ""}, {"\x80", ""}, {"ab", ""}, {"a", ""}, {"B", ""}},
             "05 00 00 00 01 00 00 00 42 00 00 00 00 01 00 00 00 61 00 00 00 00 02 00 00 00 61 62 00 00 00 00 "
             "01 00 00 00 62 00 00 00 00 01 00 00 00 80 00 00 00 00"),
        Leaf("map string to uint8", 2022, std::map<std::string, unsigned char>{{"ip", 7}},
             "01 00 00 00 02 00 00 00 69 70 07"),
        Leaf("empty map", 29, std::map<std::string, std::string>(), "00 00 00 00", {4}),
        Leaf("byte vector in two writes", 10, std::vector<unsigned char>{1, 2, 3}, "03 00 00 00 01 02 03", {4, 3}),
        Leaf("empty byte vector", 10, std::vector<unsigned char>(), "00 00 00 00", {4}),
        Leaf("string vector", 48, std::vector<std::string>{"ab", ""}, "02 00 00 00 02 00 00 00 61 62 00 00 00 00"),
    };
}

TEST(LeafAccessors, WriteTheWorkedEncodings) {
    for (const LeafCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        MemoryBuffer buffer;
        Context context;
        EXPECT_GE(c.encode(buffer, context, 11), 0);
        // The table text is parsed and formatted again, so both sides have the same spacing and
        // letter case.
        EXPECT_EQ(ToHex(buffer.Bytes()), ToHex(Hex(c.hex)));
        // The lengths pin how the bytes are split over Write calls, which the byte comparison
        // cannot see: a string of 300 is one write of 4 and one of 300, while the array of 20
        // bytes is twenty writes of 1.
        if (!c.writes.empty()) {
            EXPECT_EQ(buffer.WriteLengths(), c.writes);
        }
    }
}

TEST(LeafAccessors, RoundTripAtEveryVersionAndInEveryMemoryMode) {
    for (const LeafCase& c : GoldenCases()) {
        for (std::uint32_t version : {1u, 2u, 11u}) {
            // Each row runs 3 x 4 = 12 times against the same bytes, because neither the version
            // nor these modes may change a leaf's encoding. kModeWriteDefaults cannot join this
            // list, since it writes zero values in place of the real ones.
            for (std::int32_t mode : {kModeNormal, kModeJson, 2, 77}) {
                SCOPED_TRACE(c.name + " version " + std::to_string(version) + " mode " + std::to_string(mode));
                MemoryBuffer buffer;
                Context context = InMode(mode);
                // Non-zero on purpose: the expected bytes are the same as with an untouched
                // context, so an accessor that let these fields influence its output would fail.
                context.reserved1 = 5;
                context.reserved2 = 6;
                // ASSERT rather than EXPECT, because decoding a buffer whose encoding failed would
                // only add misleading failures.
                ASSERT_GE(c.encode(buffer, context, version), 0);
                EXPECT_EQ(ToHex(buffer.Bytes()), ToHex(Hex(c.hex)));
                EXPECT_TRUE(c.decodeAndCompare(buffer, context, version));
                // The setter must consume exactly what the getter wrote; a leftover byte would
                // shift whatever is read next from the same stream.
                EXPECT_EQ(buffer.Remaining(), 0u);
            }
        }
    }
}

// A vector read from an image of no elements holds none, whatever it held before, and charges nothing.
TEST(LeafAccessors, AnEmptyVectorImageEmptiesTheVectorItIsReadInto) {
    ReadBudget budget(64);
    // The cast gives both list elements the type ReadBudget*; with a bare nullptr the loop's list
    // type could not be deduced.
    for (ReadBudget* charged : {static_cast<ReadBudget*>(nullptr), &budget}) {
        SCOPED_TRACE(charged == nullptr ? "without a budget" : "within a budget");
        Context context;
        context.budget = charged;
        // Filled beforehand, so a setter that returns on a zero count without clearing its target
        // is caught.
        std::vector<unsigned char> bytes{1, 2, 3};
        std::vector<std::string> texts{"ab", ""};
        MemoryBuffer bytesImage(Hex("00 00 00 00"));
        MemoryBuffer textsImage(Hex("00 00 00 00"));
        EXPECT_GE(Decode(10, &bytes, bytesImage, context), 0);
        EXPECT_GE(Decode(48, &texts, textsImage, context), 0);
        EXPECT_TRUE(bytes.empty());
        EXPECT_TRUE(texts.empty());
        EXPECT_EQ(budget.Left(), 64u);
    }
}

// In this mode a getter takes a null address and writes the zero form of its type: a zero count
// for strings, maps and vectors, and all elements for a fixed array, so id 80 gives 8 x 2 = 16
// zero bytes.
TEST(LeafAccessors, WriteDefaultsModeWritesZeroValuesEvenWithoutAnAddress) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {37, "00 00 00 00"},
        {26, "00"},
        {65, "00 00 00 00 00 00 00 00"},
        {25, "00 00 00 00"},
        {29, "00 00 00 00"},
        {10, "00 00 00 00"},
        {48, "00 00 00 00"},
        {80, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (const auto& [id, hex] : cases) {
        SCOPED_TRACE(id);
        MemoryBuffer buffer;
        Context context = InMode(kModeWriteDefaults);
        EXPECT_GE(Encode(id, nullptr, buffer, context), 0);
        EXPECT_EQ(ToHex(buffer.Bytes()), hex);
        std::string filled = "abc";
        MemoryBuffer other;
        // Only id 25 may be given this address, since the other accessors would treat the string
        // object as a different type. The bytes stay a zero count although the string holds "abc",
        // so the mode overrides real values too.
        if (id == 25) {
            EXPECT_GE(Encode(id, &filled, other, context), 0);
            EXPECT_EQ(ToHex(other.Bytes()), hex);
        }
    }
}

TEST(LeafAccessors, UnknownMemberTypeIdsGetTheNullAccessors) {
    for (std::uint32_t id : {13u, 0xFFFFFFFFu}) {
        MemoryBuffer buffer;
        Context context;
        // The caller owns the accessor that the factory returns. An unknown id still yields an
        // object, so callers learn of it from the result word and not from a null pointer.
        const std::unique_ptr<IGetData> getter(CreateGetData(11, buffer, id, nullptr, context));
        EXPECT_EQ(ShapeOf(getter->GetData()), Err(16, 0x8003F));
        EXPECT_EQ(getter->GetData(), getter->GetData());
        const std::unique_ptr<ISetData> setter(CreateSetData(11, buffer, id, nullptr, context));
        EXPECT_EQ(ShapeOf(setter->SetData()), Err(17, 0x80041));
        // Both accessors fail without touching the stream, so its position is unchanged.
        EXPECT_TRUE(buffer.WriteLengths().empty());
        EXPECT_TRUE(buffer.ReadLengths().empty());
    }
}

// The ids are compared in iteration order. An id registered on one side only would be a member
// that can be written but not read back, or the reverse.
TEST(LeafAccessors, BothRegistriesServeTheSameIds) {
    std::vector<std::uint32_t> getIds, setIds;
    for (const auto& [id, factory] : GetDataFactoryMap()) getIds.push_back(id);
    for (const auto& [id, factory] : SetDataFactoryMap()) setIds.push_back(id);
    EXPECT_EQ(getIds, setIds);
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing
