/*
 * Holds the converter of encoded values to its results, both as JSON text and as typed objects
 * behind a void pointer. Each table pairs a type name with raw bytes and feeds them to
 * VecUintToJsonString, and two of the tests run CheckVecUintToJsonString on the same input and
 * expect the same result word. The object tests follow one pointer through VecUintToVoid and
 * FreeVoidValue, where a pointer that is already set counts as an error. Success is a positive
 * word and refusal a negative one, so the checks look at the sign, the subsystem and code, or the
 * whole word.
 */
#include "service/SerializeUtils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "objectmodel/DataClasses.h"
#include "serializer/Serialize.h"
#include "VectorBuffer.h"
#include "testsupport/ResultMatchers.h"

namespace Varnix::PF::Serializer {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Varnix::Testing::IsError;

// The encoding of a record, as a value of its type travels.
Bytes Encoded(RTAttribute value) {
    // A failed Serialize is reported but does not end the helper, because gtest's ASSERT macros
    // work only in functions returning void. The caller still gets whatever bytes were written.
    VectorBuffer buffer;
    Context context;
    EXPECT_GE(Serialize<RTAttribute>(&value, 11, buffer, context), 0);
    Bytes image;
    buffer.Flatten(image);
    return image;
}

// The other members keep their defaults, so the two encoded records in the table below differ only
// in the name they carry.
RTAttribute AttributeNamed(const std::string& name) {
    RTAttribute attribute;
    attribute.AttrName = name;
    return attribute;
}

// Copies the value in the byte order of the machine, so T must be trivially copyable. The integer
// rows are spelled out by hand, lowest byte first.
template <class T>
Bytes BytesOf(T value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

TEST(SerializeUtils, EncodedValuesBecomeJsonText) {
    struct Case {
        const char* type;
        Bytes bytes;
        const char* json;
    };
    // Numbers are read lowest byte first: {0xFE, 0xFF} is 0xFFFE, which is -2 as int16_t. A float
    // is widened before printing, hence the long digits of 0.1f. A string starts with a four-byte
    // length, while vector<uint8_t> has none and takes the whole buffer as its elements. An empty
    // vector gives "null" for UMACUser but "[]" for string.
    const Case cases[] = {
        {"uint32_t", {7, 0, 0, 0}, "7"},
        {"int16_t", {0xFE, 0xFF}, "-2"},
        {"uint64_t", Bytes(8, 0xFF), "18446744073709551615"},
        {"eUMACRole", {2, 0, 0, 0}, "2"},
        {"RTLed", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        {"bool", {2}, "true"},
        {"bool", {0}, "false"},
        {"float", BytesOf(0.1f), "0.10000000149011612"},
        {"double", BytesOf(2.0), "2.0"},
        {"double", BytesOf(1e20), "1e+20"},
        {"double", BytesOf(0.00001), "1e-05"},
        {"string", {3, 0, 0, 0, 'a', '"', 'b'}, R"("a\"b")"},
        {"vector<uint8_t>", {1, 2, 255}, "[1,2,255]"},
        {"vector<uint8_t>", {}, "[]"},
        {"vector<UMACUser>", {0, 0, 0, 0}, "null"},
        {"vector<string>", {0, 0, 0, 0}, "[]"},
        {"uint32_t", {7, 0, 0, 0, 9, 9}, "7"},  // bytes after the value are ignored
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_GT(VecUintToJsonString(c.bytes, c.type, text, 11), 0) << c.type;
        EXPECT_EQ(text, c.json) << c.type;
    }
}

TEST(SerializeUtils, RefusalsLeaveTheTextAlone) {
    // The text starts out filled so that a refusal which cleared it or wrote part of a value would
    // show at the end.
    std::string text = "kept";
    EXPECT_TRUE(
        IsError<Codes::SEDE>(VecUintToJsonString({1}, "NoSuchType", text, 11), Codes::SEDE::Error::TypeNotFound));
    // DINT is refused by another subsystem and with another code than an unknown name, so callers
    // can tell the two apart.
    EXPECT_TRUE(IsError<Codes::COM>(VecUintToJsonString({1, 0, 0, 0}, "DINT", text, 11),
                                    Codes::COM::Error::JsonParseTypeNotFound));
    // Three bytes cannot fill a four-byte integer.
    EXPECT_LT(VecUintToJsonString({7, 0, 0}, "uint32_t", text, 11), 0);
    EXPECT_LT(VecUintToJsonString({1, 0, 0, 0, 0xFF}, "string", text, 11), 0);  // not UTF-8
    EXPECT_EQ(text, "kept");
}

// A caller that logs no value checks it instead of rendering it, and gets the very result word rendering gives.
TEST(SerializeUtils, CheckingAValueGivesTheResultOfRenderingIt) {
    struct Case {
        const char* type;
        Bytes bytes;
    };
    // Successes and refusals are mixed on purpose, since the check must agree with rendering on
    // both. In the short string the length says 9 but one character follows.
    const Case cases[] = {
        {"uint32_t", {7, 0, 0, 0}},
        {"uint32_t", {7, 0, 0}},  // short
        {"double", BytesOf(0.5)},
        {"eUMACRole", {2, 0, 0, 0}},
        {"bool", {2}},
        {"string", {3, 0, 0, 0, 'a', '"', 'b'}},
        {"string", {1, 0, 0, 0, 0xFF}},  // not UTF-8
        {"string", {9, 0, 0, 0, 'a'}},   // short
        {"vector<uint8_t>", {1, 2, 255}},
        {"array<uint16_t,8>", Bytes(16, 1)},
        {"vector<string>", {1, 0, 0, 0, 1, 0, 0, 0, 0xC3}},  // an element that is not UTF-8
        {"RTAttribute", {}},
        {"RTAttribute", Encoded(AttributeNamed("Speed"))},
        {"RTAttribute", Encoded(AttributeNamed("\xFF"))},  // a member that is not UTF-8
        {"RedundancyInfo", {1, 0, 0, 0, 5, 0, 0, 0}},
        {"NoSuchType", {1}},
        {"DINT", {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::string text;
        // Only the result words are compared here; the rendered text is dropped. The bytes go into
        // the message because several rows share a type name.
        EXPECT_EQ(CheckVecUintToJsonString(c.bytes, c.type, 11), VecUintToJsonString(c.bytes, c.type, text, 11))
            << c.type << " " << testing::PrintToString(c.bytes);
    }
}

// Reads hand these words to their callers and logs: each stays the very word it has always been, line field
// included, however the converter comes to it.
TEST(SerializeUtils, TheConverterGivesTheWordsItAlwaysGave) {
    struct Case {
        const char* type;
        Bytes bytes;
        std::uint64_t word;
    };
    // Words with the top bit set are negative as signed results, which is why both sides are
    // compared as unsigned 64-bit values. Successes differ too: vector<uint8_t> and uint32_t each
    // have their own word.
    const Case cases[] = {
        {"NoSuchType", {1}, 0x80800018003e002e},             // SEDE:TypeNotFound
        {"DINT", {1, 0, 0, 0}, 0x8050002100090096},          // COM:JsonParseTypeNotFound, a schema alias
        {"string", {1, 0, 0, 0, 0xFF}, 0x80500041000900c7},  // COM:DataFormattingError, not UTF-8
        {"vector<uint8_t>", {1, 2}, 0x005000010009001e},     // the converter's success
        {"uint32_t", {7, 0, 0, 0}, 0x00800008003e0056},      // SEDE success
        {"uint32_t", {7, 0, 0}, 0xffffffffffffffff},         // the buffer's -1
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(static_cast<std::uint64_t>(VecUintToJsonString(c.bytes, c.type, text, 11)), c.word) << c.type;
        EXPECT_EQ(static_cast<std::uint64_t>(CheckVecUintToJsonString(c.bytes, c.type, 11)), c.word) << c.type;
    }
    const Bytes bytes = {1, 0, 0, 0, 5, 0, 0, 0};
    void* unknown = nullptr;
    EXPECT_EQ(static_cast<std::uint64_t>(VecUintToVoid(unknown, "NoSuchType", bytes, 11)), 0x80800018003e0062u);
    void* raw = nullptr;
    EXPECT_EQ(static_cast<std::uint64_t>(VecUintToVoid(raw, "vector<uint8_t>", bytes, 11)), 0x00800008003e0066u);
    // raw still holds the pointer from the call before, so the same arguments are now refused.
    EXPECT_EQ(static_cast<std::uint64_t>(VecUintToVoid(raw, "vector<uint8_t>", bytes, 11)), 0x80800038003e005du);
    void* none = nullptr;
    EXPECT_EQ(static_cast<std::uint64_t>(FreeVoidValue(none, "RedundancyInfo")), 0x00800008003e0077u);
    void* info = nullptr;
    ASSERT_GT(VecUintToVoid(info, "RedundancyInfo", bytes, 11), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(FreeVoidValue(info, "RedundancyInfo")), 0x005000010009001eu);
}

TEST(SerializeUtils, TypedObjectsAreMadeAndGivenBack) {
    RedundancyInfo info;
    void* value = nullptr;
    const Bytes bytes = {1, 0, 0, 0, 5, 0, 0, 0};
    ASSERT_GT(VecUintToVoid(value, "RedundancyInfo", bytes, 11), 0);
    // The 5 comes from the last four of the eight bytes.
    EXPECT_EQ(static_cast<RedundancyInfo*>(value)->Rackid, 5u);
    // The target must be null on entry: with the first object still in it, the second call fails
    // with SetDataError.
    EXPECT_TRUE(
        IsError<Codes::SEDE>(VecUintToVoid(value, "RedundancyInfo", bytes, 11), Codes::SEDE::Error::SetDataError));
    EXPECT_GT(FreeVoidValue(value, "RedundancyInfo"), 0);

    // A byte vector is handed out as the caller's own and never freed.
    void* raw = nullptr;
    ASSERT_GT(VecUintToVoid(raw, "vector<uint8_t>", bytes, 11), 0);
    // The pointer is the address of the caller's vector itself, so it is good only as long as that
    // vector lives.
    EXPECT_EQ(raw, &bytes);
    EXPECT_GT(FreeVoidValue(raw, "vector<uint8_t>"), 0);
    void* none = nullptr;
    EXPECT_GT(FreeVoidValue(none, "RedundancyInfo"), 0);
}

}  // namespace
}  // namespace Varnix::PF::Serializer
