// How scalar, string, array, map and vector accessors fail: null addresses, streams that fail or run
// short on either side, and counts and lengths at the size limit.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "AccessorTestSupport.h"
#include "AccessorLimits.h"
#include "serializer/ResultWords.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

// The top bit is set, so the word is negative as a signed ResultCode. Its value is unlike the
// accessors' own errors, which lets a test tell a word passed through from one made on the spot.
constexpr ResultCode kConnectionFailure = static_cast<ResultCode>(0x8010000700020006);  // a connector's word

// One row per kind of accessor, so each failure rule is checked on all of them in a loop. The
// shared_ptr<void> remembers how to destroy the real type, although the tests see only an untyped
// address.
struct Family {
    std::string name;
    std::uint32_t memberTypeId;
    std::uint32_t getterFile;
    std::uint32_t setterFile;
    std::function<std::shared_ptr<void>()> makeValue;  // a non-empty value of the member type
};

// V is deduced from the argument, so the value must be given in exactly the member's type. The
// lambda keeps a copy, and each call makes a new object from it.
template <class V>
Family MakeFamily(std::string name, std::uint32_t id, std::uint32_t getterFile, std::uint32_t setterFile, V value) {
    return {std::move(name), id, getterFile, setterFile, [value] { return std::make_shared<V>(value); }};
}

// The file ids tell which accessor reported an error. Map and vector getters share 0x80016, while
// their setters differ: 0x80023 for the map, 0x80034 for the vectors.
std::vector<Family> Families() {
    return {
        MakeFamily("uint8", 21, 0x80044, 0x8002C, std::uint8_t{1}),
        MakeFamily("uint64", 0, 0x80044, 0x8002C, std::uint64_t{1}),
        MakeFamily("string", 25, 0x8000D, 0x8002B, std::string("abc")),
        MakeFamily("array", 35, 0x80002, 0x80003, std::array<unsigned char, 20>{1}),
        MakeFamily("map", 47, 0x80016, 0x80023, std::map<std::string, unsigned int>{{"k", 1}}),
        MakeFamily("byte vector", 10, 0x80016, 0x80034, std::vector<unsigned char>{1, 2}),
        MakeFamily("string vector", 48, 0x80016, 0x80034, std::vector<std::string>{"s"}),
    };
}

TEST(LeafAccessorFailures, NullAddressTouchesNoBuffer) {
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.name);
        // The buffer holds a plausible count of 1, so a setter that read before checking its
        // address would show up in ReadLengths.
        MemoryBuffer buffer(Hex("01 00 00 00 01 00 00 00"));
        EXPECT_EQ(ShapeOf(Encode(f.memberTypeId, nullptr, buffer)), Err(5, f.getterFile));
        EXPECT_EQ(ShapeOf(Decode(f.memberTypeId, nullptr, buffer)), Err(5, f.setterFile));
        EXPECT_TRUE(buffer.WriteLengths().empty());
        EXPECT_TRUE(buffer.ReadLengths().empty());
    }
}

TEST(LeafAccessorFailures, FirstWriteNegativePassesItsWordShortGivesWriteError) {
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.name);
        auto value = f.makeValue();
        MemoryBuffer failing;
        // A negative answer must come back unchanged, whereas a count of 0 bytes below becomes
        // error 7 with the getter's file id. In both cases a single recorded write shows that
        // nothing is retried or sent afterwards.
        failing.FailWrite(0, kConnectionFailure);
        EXPECT_EQ(Encode(f.memberTypeId, value.get(), failing), kConnectionFailure);
        EXPECT_EQ(failing.WriteLengths().size(), 1u);

        MemoryBuffer shortWrite;
        shortWrite.FailWrite(0, 0);
        EXPECT_EQ(ShapeOf(Encode(f.memberTypeId, value.get(), shortWrite)), Err(7, f.getterFile));
        EXPECT_EQ(shortWrite.WriteLengths().size(), 1u);
    }
}

TEST(LeafAccessorFailures, FirstReadNegativePassesItsWordShortGivesReadError) {
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.name);
        auto value = f.makeValue();
        MemoryBuffer encoded;
        ASSERT_GE(Encode(f.memberTypeId, value.get(), encoded), 0);

        MemoryBuffer failing(encoded.Bytes());
        failing.FailRead(0, kConnectionFailure);
        auto target = f.makeValue();
        EXPECT_EQ(Decode(f.memberTypeId, target.get(), failing), kConnectionFailure);

        MemoryBuffer shortRead(encoded.Bytes());
        shortRead.FailRead(0, 0);
        EXPECT_EQ(ShapeOf(Decode(f.memberTypeId, target.get(), shortRead)), Err(6, f.setterFile));
        EXPECT_EQ(shortRead.ReadLengths().size(), 1u);

        // Only the sign is checked, because the missing last byte hits each family at a different
        // point: "abc" loses the last of its 7 bytes, and the uint8 has no data left at all.
        MemoryBuffer truncated(std::vector<std::uint8_t>(encoded.Bytes().begin(), encoded.Bytes().end() - 1));
        EXPECT_LT(Decode(f.memberTypeId, target.get(), truncated), 0);
    }
}

TEST(LeafAccessorFailures, StringBytesThatFailToWriteAreAWriteErrorWhateverTheBufferSaid) {
    std::string value = "abc";
    MemoryBuffer buffer;
    // Write 0 is the length and write 1 the characters. The negative word is replaced by error 7
    // here, unlike on the first write, and the length already sent stays in the stream.
    buffer.FailWrite(1, kConnectionFailure);
    EXPECT_EQ(ShapeOf(Encode(25, &value, buffer)), Err(7, 0x8000D));
    EXPECT_EQ(ToHex(buffer.Bytes()), "03 00 00 00");
}

TEST(LeafAccessorFailures, ArrayStopsAtTheFailingElement) {
    std::array<unsigned char, 20> value{1, 2, 3, 4, 5};
    MemoryBuffer shortWrite;
    // The getter writes one element per call, so a failure at call 4 leaves exactly four bytes in
    // the stream.
    shortWrite.FailWrite(4, 0);
    EXPECT_EQ(ShapeOf(Encode(35, &value, shortWrite)), Err(7, 0x80002));
    EXPECT_EQ(ToHex(shortWrite.Bytes()), "01 02 03 04");

    MemoryBuffer negative;
    negative.FailWrite(3, kConnectionFailure);
    EXPECT_EQ(Encode(35, &value, negative), kConnectionFailure);
    EXPECT_EQ(negative.Bytes().size(), 3u);

    std::array<unsigned char, 128> big{};
    MemoryBuffer shortRead(std::vector<std::uint8_t>(128, 1));
    // Reading works differently from writing: the setter asks for the whole array in one read of
    // 128 bytes, and an answer of 127 is already an error.
    shortRead.FailRead(0, 127);
    EXPECT_EQ(ShapeOf(Decode(73, &big, shortRead)), Err(6, 0x80003));
    EXPECT_EQ(shortRead.ReadLengths(), std::vector<std::int32_t>{128});
}

// A count or length of 0x7FFFFFFF is refused before anything is allocated or read; 0x7FFFFFFE passes
// the test, so the read goes on and fails only for lack of data.
TEST(LeafAccessorFailures, CountsAndLengthsAtTheLimitAreRefused) {
    struct Limit {
        std::string name;
        std::uint32_t id;
        std::uint32_t file;
    };
    for (const Limit& l : std::vector<Limit>{{"string", 25, 0x8002B},
                                             {"map", 29, 0x80023},
                                             {"byte vector", 10, 0x80034},
                                             {"string vector", 48, 0x80034}}) {
        SCOPED_TRACE(l.name);
        std::string s = "keep";
        std::map<std::string, std::string> m{{"keep", "me"}};
        std::vector<unsigned char> b{9};
        std::vector<std::string> v{"keep"};
        // The accessor sees only an untyped address, so the object chosen must fit the id.
        void* target = l.id == 25   ? static_cast<void*>(&s)
                       : l.id == 29 ? static_cast<void*>(&m)
                       : l.id == 10 ? static_cast<void*>(&b)
                                    : static_cast<void*>(&v);

        // Low byte first, this is the count 0x7FFFFFFF. Four more bytes are available, so Consumed
        // staying at 4 shows that the refusal follows directly after the count.
        MemoryBuffer atLimit(Hex("FF FF FF 7F 00 00 00 00"));
        EXPECT_EQ(ShapeOf(Decode(l.id, target, atLimit)), Err(20, l.file));
        EXPECT_EQ(atLimit.Consumed(), 4u);
        // 0xFFFFFFFF would be -1 as a signed number and slip under the limit, so the comparison
        // has to treat it as a large count.
        MemoryBuffer aboveLimit(Hex("FF FF FF FF"));
        EXPECT_EQ(ShapeOf(Decode(l.id, target, aboveLimit)), Err(20, l.file));
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(m.size(), 1u);
        EXPECT_EQ(b.size(), 1u);
        EXPECT_EQ(v.size(), 1u);

        // The count 0x7FFFFFFE is accepted, and the buffer's own -1 for having no data comes back
        // unchanged, not as error 6. The target's content is not checked after this.
        MemoryBuffer belowLimit(Hex("FE FF FF 7F"));
        EXPECT_EQ(Decode(l.id, target, belowLimit), -1);
    }
}

TEST(LeafAccessorFailures, MapReadKeepsCompletedPairsAndFirstValueOfARepeatedKey) {
    // Both pairs in the stream have the key "a", and the entry already in the map wins over 1 and
    // 2 alike. The word returned carries the file id of the scalar setter that read the last
    // value, not that of the map setter.
    std::map<std::string, unsigned int> map{{"a", 9}};
    MemoryBuffer repeated(Hex("02 00 00 00 01 00 00 00 61 01 00 00 00 01 00 00 00 61 02 00 00 00"));
    EXPECT_EQ(ShapeOf(Decode(47, &map, repeated)), Ok(0x8002C));
    EXPECT_EQ(map, (std::map<std::string, unsigned int>{{"a", 9}}));

    std::map<std::string, unsigned int> partial;
    // The third value has only two of its four bytes. "a" and "b" stay in the map, while "c" is
    // missing because a pair is added only once its value has been read.
    MemoryBuffer third(Hex("03 00 00 00 01 00 00 00 61 01 00 00 00 01 00 00 00 62 02 00 00 00 01 00 00 00 63 03 00"));
    EXPECT_EQ(Decode(47, &partial, third), -1);
    EXPECT_EQ(partial, (std::map<std::string, unsigned int>{{"a", 1}, {"b", 2}}));

    // A count of zero does not clear a map; reading merges into what is there. With no pair read,
    // the word is the map setter's own.
    std::map<std::string, unsigned int> untouched{{"x", 1}};
    MemoryBuffer empty(Hex("00 00 00 00"));
    EXPECT_EQ(ShapeOf(Decode(47, &untouched, empty)), Ok(0x80023));
    EXPECT_EQ(untouched.size(), 1u);
}

TEST(LeafAccessorFailures, VectorReadsResizeToTheCount) {
    // Vectors, unlike maps, take on the count from the stream: zero empties them, and the byte
    // after the count stays unread.
    std::vector<std::string> five{"1", "2", "3", "4", "5"};
    MemoryBuffer zero(Hex("00 00 00 00 01"));
    EXPECT_EQ(ShapeOf(Decode(48, &five, zero)), Ok(0x80034));
    EXPECT_TRUE(five.empty());
    EXPECT_EQ(zero.Consumed(), 4u);

    std::vector<std::string> strings{"old", "old", "old"};
    // The second string promises 5 bytes but only one follows. Element 0 is already replaced,
    // element 2 keeps its old text, and the vector is not rolled back.
    MemoryBuffer secondFails(Hex("03 00 00 00 01 00 00 00 61 05 00 00 00 62"));
    EXPECT_EQ(Decode(48, &strings, secondFails), -1);
    EXPECT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0], "a");
    EXPECT_EQ(strings[2], "old");

    // The vector is sized to 4 zero bytes before the block is read, so an answer of 2 bytes leaves
    // 1, 2, 0, 0 behind along with the error.
    std::vector<unsigned char> bytes;
    MemoryBuffer shortBlock(Hex("04 00 00 00 01 02 03 04"));
    shortBlock.FailRead(1, 2);
    EXPECT_EQ(ShapeOf(Decode(10, &bytes, shortBlock)), Err(6, 0x80034));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 0, 0}));
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing
