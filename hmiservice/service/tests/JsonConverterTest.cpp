/*
 * Pins how values behind a void pointer are made, written as JSON and freed when only a type name
 * says what they are. The expected texts are spelled out, so a change in number format, member
 * order or the form of an empty value fails here. Value cases go through Render, which takes one
 * value from creation through filling and rendering to deletion; the other tests call the
 * converter directly to check refused names and the pointer itself.
 */
#include "JsonConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "objectmodel/MemberTypeTable.h"
#include "TypedValueNames.h"
#include "testsupport/ResultMatchers.h"

namespace Varnix::PF::Serializer {
namespace {

using Varnix::Testing::IsError;

// Keeps the name of each table entry and adds a comma, so the expansions join into one initializer
// list. A new table entry is then tested without any edit here but the count checked below.
#define ZV_NAME(name, type) name,
const std::vector<std::string> kAllNames = {ZV_TYPED_ENUMERATIONS(ZV_NAME) ZV_TYPED_PRIMITIVES(
    ZV_NAME) ZV_TYPED_STRUCTURES(ZV_NAME) ZV_TYPED_STRUCTURE_VECTORS(ZV_NAME) ZV_TYPED_CONTAINERS(ZV_NAME)};
#undef ZV_NAME

// Makes a default value of the type, lets `fill` set it, renders it and frees it. Checking the value without
// its text gives the result rendering gives.
template <class T, class Fill>
std::string Render(const std::string& typeName, Fill fill, ResultCode* code = nullptr) {
    void* value = nullptr;
    EXPECT_GE(JsonConverter::AttributeDeSerialString(value, typeName).Msg, 0) << typeName;
    // T has to be the type the table holds for typeName: this cast is unchecked, and a wrong
    // pairing would make fill write through the wrong layout.
    fill(*static_cast<T*>(value));
    // A marker instead of an empty string, so that a refused rendering shows whether the text was
    // left alone; the UTF-8 test expects this word back.
    std::string text = "untouched";
    const ResultCode rendered = JsonConverter::AttributeSerialString(text, value, typeName).Msg;
    EXPECT_EQ(JsonConverter::CheckAttributeSerialString(value, typeName).Msg, rendered) << typeName;
    if (code != nullptr) {
        *code = rendered;
    } else {
        EXPECT_GE(rendered, 0) << typeName;
    }
    EXPECT_GE(JsonConverter::DeleteVoidPtr(value, typeName).Msg, 0);
    return text;
}

TEST(JsonConverter, EveryKnownNameIsMadeRenderedAndFreed) {
    EXPECT_EQ(kAllNames.size(), 136u);
    for (const std::string& name : kAllNames) {
        void* value = nullptr;
        ASSERT_GE(JsonConverter::AttributeDeSerialString(value, name).Msg, 0) << name;
        ASSERT_NE(value, nullptr) << name;
        std::string text;
        const ResultCode code = JsonConverter::AttributeSerialString(text, value, name).Msg;
        EXPECT_GE(code, 0) << name;
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_EQ(JsonConverter::CheckAttributeSerialString(value, name).Msg, code) << name;

        // A temporary value of the name is the same default value, with the same text and result.
        JsonConverter::TemporaryValue temporary(name);
        ASSERT_GE(temporary.Made(), 0) << name;
        ASSERT_NE(temporary.Get(), nullptr) << name;
        EXPECT_EQ(temporary.MemberTypeId(), GetMemberTypeId(name)) << name;
        std::string temporaryText;
        EXPECT_EQ(temporary.SerialString(temporaryText), code) << name;
        EXPECT_EQ(temporaryText, text) << name;
        EXPECT_EQ(temporary.CheckSerialString(), code) << name;
        // DeleteVoidPtr frees the value but leaves the caller's pointer as it was, so afterwards
        // it dangles and must not be used or freed again.
        void* const address = value;
        EXPECT_GE(JsonConverter::DeleteVoidPtr(value, name).Msg, 0) << name;
        EXPECT_EQ(value, address) << "the holder is not reset";
    }
}

// Empty containers have no common text: a list of numbers or strings gives [], a map with string
// keys {}, a map with enumeration keys [], and a vector of structures null. The members of
// RTAttribute come out in alphabetical order.
TEST(JsonConverter, DefaultValues) {
    EXPECT_EQ(Render<RTAttribute>("RTAttribute", [](RTAttribute&) {}),
              R"({"AttrName":"","DataType":"","ObjName":"","Value":[],"Version":0})");
    EXPECT_EQ(Render<std::uint32_t>("eUMACRole", [](std::uint32_t&) {}), "0");
    EXPECT_EQ(Render<ByteBool>("bool", [](ByteBool&) {}), "false");
    EXPECT_EQ(Render<Uint8x20>("array<uint8_t,20>", [](Uint8x20&) {}), "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
    EXPECT_EQ(Render<Uint16x8>("array<uint16_t,8>", [](Uint16x8&) {}), "[0,0,0,0,0,0,0,0]");
    EXPECT_EQ(Render<Bytes>("vector<uint8_t>", [](Bytes&) {}), "[]");
    EXPECT_EQ(Render<Strings>("vector<string>", [](Strings&) {}), "[]");
    EXPECT_EQ(Render<StringToString>("map<string,string>", [](StringToString&) {}), "{}");
    EXPECT_EQ(Render<RoleToInt32>("map<eUMACRole,int32_t>", [](RoleToInt32&) {}), "[]");
    EXPECT_EQ(Render<std::vector<UMACUser>>("vector<UMACUser>", [](std::vector<UMACUser>&) {}), "null");
}

TEST(JsonConverter, ValuesOfEachFamily) {
    EXPECT_EQ(Render<UnusedEnumeration>("eL4State", [](auto& v) { v = 0xFFFFFFFFu; }), "4294967295");
    EXPECT_EQ(Render<std::uint64_t>("uint64_t", [](auto& v) { v = std::numeric_limits<std::uint64_t>::max(); }),
              "18446744073709551615");
    EXPECT_EQ(Render<std::int16_t>("int16_t", [](auto& v) { v = -2; }), "-2");
    // The float is widened to double before it is written, so the digits show the exact neighbour
    // of 0.1 that a float can hold.
    EXPECT_EQ(Render<float>("float", [](auto& v) { v = 0.1f; }), "0.10000000149011612");
    // A whole number keeps a .0 and so still reads as floating point, very large and very small
    // ones switch to an exponent, and NaN, which JSON cannot express, becomes null.
    const std::pair<double, const char*> doubles[] = {
        {2.0, "2.0"}, {1e20, "1e+20"}, {0.00001, "1e-05"}, {0.5, "0.5"}, {std::nan(""), "null"}};
    for (const auto& [number, text] : doubles) {
        EXPECT_EQ(Render<double>("double", [&](auto& v) { v = number; }), text);
    }
    // Sets the stored byte directly, because assigning a bool could not produce a 2; a nonzero
    // byte other than 1 still has to give true.
    EXPECT_EQ(Render<ByteBool>("bool", [](auto& v) { *reinterpret_cast<std::uint8_t*>(&v) = 2; }), "true");
    EXPECT_EQ(Render<std::string>("string", [](auto& v) { v = "a\"b"; }), R"("a\"b")");
    EXPECT_EQ(Render<Bytes>("vector<uint8_t>", [](auto& v) { v = {1, 2, 255}; }), "[1,2,255]");
    EXPECT_EQ(Render<StringToUint32>("map<string,uint32_t>",
                                     [](auto& v) {
                                         v = {{"b", 2}, {"B", 1}};
                                     }),
              R"({"B":1,"b":2})");
    // JSON object keys must be strings, so a map keyed by an enumeration becomes an array of [key,
    // value] pairs. They are ordered by key: 1 comes before 2 although it is listed second.
    EXPECT_EQ(Render<RoleToInt32>("map<eUMACRole,int32_t>",
                                  [](auto& v) {
                                      v = {{static_cast<eUMACRole>(2), -1}, {static_cast<eUMACRole>(1), 5}};
                                  }),
              "[[1,5],[2,-1]]");
    EXPECT_EQ(Render<std::vector<CallInfo>>("vector<CallInfo>",
                                            [](auto& v) {
                                                v.resize(2);
                                                v[1].Order = 3;
                                            }),
              R"([{"Callee":"","Order":0},{"Callee":"","Order":3}])");
    EXPECT_EQ(Render<RedundancyInfo>("RedundancyInfo", [](auto& v) { v.Rackid = 7; }), R"({"Rackid":7,"Role":0})");
}

TEST(JsonConverter, UnknownNamesAreRefusedByEveryFunction) {
    // Near misses are included: Bool differs from the known bool only in case, and UMACUser is
    // known as the element of vector<UMACUser> but not alone.
    for (const std::string name : {"AttributeData", "RTObjectData*", "DINT", "", "Bool", "UMACUser"}) {
        void* value = nullptr;
        EXPECT_TRUE(IsError<Codes::COM>(JsonConverter::AttributeDeSerialString(value, name).Msg,
                                        Codes::COM::Error::JsonParseTypeNotFound))
            << name;
        EXPECT_EQ(value, nullptr);
        EXPECT_TRUE(IsError<Codes::COM>(JsonConverter::DeleteVoidPtr(value, name).Msg,
                                        Codes::COM::Error::JsonParseTypeNotFound));
        std::string text = "kept";
        std::uint64_t storage = 0;
        EXPECT_TRUE(IsError<Codes::COM>(JsonConverter::AttributeSerialString(text, &storage, name).Msg,
                                        Codes::COM::Error::JsonParseTypeNotFound));
        EXPECT_EQ(text, "kept");
        EXPECT_TRUE(IsError<Codes::COM>(JsonConverter::CheckAttributeSerialString(&storage, name).Msg,
                                        Codes::COM::Error::JsonParseTypeNotFound));
        JsonConverter::TemporaryValue temporary(name);
        EXPECT_EQ(temporary.Made(), JsonConverter::AttributeDeSerialString(value, name).Msg);
        EXPECT_EQ(temporary.Get(), nullptr);
        EXPECT_EQ(temporary.MemberTypeId(), GetMemberTypeId(name)) << name;
    }
    // With a known name, deleting a null pointer counts as success.
    void* none = nullptr;
    EXPECT_GE(JsonConverter::DeleteVoidPtr(none, "RTAttribute").Msg, 0);
}

TEST(JsonConverter, TextThatIsNotUtf8IsRefusedAndTheTextKept) {
    ResultCode code = 0;
    // \xC3 opens a two-byte sequence whose second byte is absent; \xFF, used below, occurs in no
    // valid UTF-8 text.
    EXPECT_EQ(Render<std::string>(
                  "string", [](auto& v) { v = "\xC3"; }, &code),
              "untouched");
    EXPECT_TRUE(IsError<Codes::COM>(code, Codes::COM::Error::DataFormattingError));
    // One bad member refuses the whole structure, and the members that could be written leave no
    // partial text behind.
    EXPECT_EQ(Render<RTAttribute>(
                  "RTAttribute", [](auto& v) { v.AttrName = "\xFF"; }, &code),
              "untouched");
    EXPECT_TRUE(IsError<Codes::COM>(code, Codes::COM::Error::DataFormattingError));
}

}  // namespace
}  // namespace Varnix::PF::Serializer
