/*
 * Builds one struct type, fills a sample of it through the view and its loans, and expects the
 * same values from that sample and from a second one decoded from its bytes. Fill and ExpectFilled
 * both depend on the member ids that EveryFamily gives, so a member moved or added there has to be
 * followed in both. A separate test provokes refusals and checks what they leave behind.
 */
#include <gtest/gtest.h>

#include "CdrRoundTrip.h"
#include "dds/dynamic/DynamicData.h"

namespace Varnix::dds {
namespace {

DynamicTypePtr P(TypeKind kind) { return DynamicType::Primitive(kind); }

// One member of each family the subscription types use.
DynamicTypePtr EveryFamily() {
    // The record type held by the last member. Its ids 0 and 1 are its own, apart from those of
    // the outer struct.
    DynamicTypeBuilder element;
    EXPECT_EQ(element.AddMember(0, "E.Index", P(TypeKind::Int32)), 0);
    EXPECT_EQ(element.AddMember(1, "E.Name", DynamicType::String(255)), 0);
    DynamicTypeBuilder builder("dynT1");
    const DynamicTypePtr members[] = {
        P(TypeKind::UInt8),
        P(TypeKind::Int16),
        DynamicType::String(255),
        DynamicType::Array(P(TypeKind::UInt8), 16),
        DynamicType::Sequence(P(TypeKind::UInt8), 4),
        DynamicType::Sequence(DynamicType::String(100), 255),
        DynamicType::Map(DynamicType::String(100), DynamicType::String(100), 255),
        DynamicType::Sequence(element.Build(), 20480),
    };
    // The counter gives each type its position in the list as id and name: the UInt8 array, fourth
    // in the list, is member 3, "m3".
    MemberId id = 0;
    for (const DynamicTypePtr& type : members) {
        EXPECT_EQ(builder.AddMember(id, "m" + std::to_string(id), type), 0);
        ++id;
    }
    return builder.Build();
}

// A failed ASSERT returns from this function only, so the calling test goes on; ASSERT also needs
// the void return type.
void Fill(DynamicData& data) {
    ASSERT_EQ(data.SetByteValue(0xFE, 0), 0);
    ASSERT_EQ(data.SetInt16Value(-3, 1), 0);
    ASSERT_EQ(data.SetStringValue("abc", 2), 0);
    {
        DynamicDataLoan array = data.LoanValue(3);
        ASSERT_TRUE(array);
        // Sets the last of the 16 items and leaves the others at their default, which ExpectFilled
        // expects to be 0.
        EXPECT_EQ(array->SetUint8Value(7, 15), 0);
    }
    {
        DynamicDataLoan bytes = data.LoanValue(4);
        EXPECT_EQ(bytes->GetSequenceBound(), 4u);
        EXPECT_EQ(bytes->SetUint8SequenceValue({1, 2, 3}, kAllItems), 0);
    }
    {
        DynamicDataLoan texts = data.LoanValue(5);
        // The empty string in the middle shows that an empty item keeps its place.
        EXPECT_EQ(texts->SetStringSequenceValue({"x", "", "y"}, kAllItems), 0);
    }
    {
        DynamicDataLoan map = data.LoanValue(6);
        // Added in reverse key order, so that reading the first pair back tells insertion order
        // from sorted order.
        EXPECT_EQ(map->AddStringMapData("b", "2"), 0);
        EXPECT_EQ(map->AddStringMapData("a", "1"), 0);
        EXPECT_NE(map->AddStringMapData("a", "again"), 0);
    }
    // This loan stays open while a record is borrowed from it. Locals go in reverse order, so the
    // record is handed back first.
    DynamicDataLoan records = data.LoanValue(7);
    // Starts at a value no first item can have, so the 0 expected below must have been written by
    // the call.
    MemberId index = 99;
    ASSERT_EQ(records->AddSequenceData(index), 0);
    EXPECT_EQ(index, 0u);
    DynamicDataLoan record = records->LoanValue(index);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->SetInt32Value(7, 0), 0);
    EXPECT_EQ(record->SetStringValue("eth0", 1), 0);
}

void ExpectFilled(DynamicData& data) {
    std::uint8_t byte = 0;
    // Written with SetByteValue and read as UInt8: both calls reach the same 8-bit member.
    EXPECT_EQ(data.GetUint8Value(byte, 0), 0);
    EXPECT_EQ(byte, 0xFE);
    std::int16_t word = 0;
    EXPECT_EQ(data.GetInt16Value(word, 1), 0);
    EXPECT_EQ(word, -3);
    std::string text;
    EXPECT_EQ(data.GetStringValue(text, 2), 0);
    EXPECT_EQ(text, "abc");
    std::vector<std::uint8_t> bytes;
    // The temporary loan lasts until the end of the statement, so the member is handed back before
    // the next one is borrowed.
    EXPECT_EQ(data.LoanValue(3)->GetUint8SequenceValue(bytes, kAllItems), 0);
    std::vector<std::uint8_t> array(16, 0);
    array[15] = 7;
    EXPECT_EQ(bytes, array);
    // The vector still holds 16 items here; expecting exactly three shows that the call replaces
    // the contents instead of appending.
    EXPECT_EQ(data.LoanValue(4)->GetUint8SequenceValue(bytes, kAllItems), 0);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    std::vector<std::string> texts;
    EXPECT_EQ(data.LoanValue(5)->GetStringSequenceValue(texts, kAllItems), 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "", "y"}));
    DynamicDataLoan map = data.LoanValue(6);
    ASSERT_EQ(map->GetItemCount(), 2u);  // pairs
    std::string key, value;
    // Item ids count keys and values separately: the first pair has its key at 0 and its value at
    // 1, although the map counts two pairs.
    EXPECT_EQ(map->GetStringValue(key, 0), 0);
    EXPECT_EQ(map->GetStringValue(value, 1), 0);
    EXPECT_EQ(key + value, "b2");
    DynamicDataLoan records = data.LoanValue(7);
    ASSERT_EQ(records->GetItemCount(), 1u);
    DynamicDataLoan record = records->LoanValue(0);
    EXPECT_EQ(record->GetStringValue(text, 1), 0);
    EXPECT_EQ(text, "eth0");
}

TEST(DynamicData, ValuesSurviveTheEngineEncoding) {
    const DynamicTypePtr type = EveryFamily();
    ASSERT_TRUE(type);
    DynamicSample written(type);
    ASSERT_TRUE(written);
    Fill(written.Data());
    // Checked before encoding too, so that a fault in setting or reading values is not taken for
    // one of the encoding.
    ExpectFilled(written.Data());

    DynamicSample read(type);
    ASSERT_TRUE(testing::ThroughCdr(written, read));
    ExpectFilled(read.Data());
}

TEST(DynamicData, RefusalsLeaveTheOutValueAndSequenceAlone) {
    DynamicSample sample(EveryFamily());
    DynamicData& data = sample.Data();
    std::int16_t word = 42;
    EXPECT_NE(data.GetInt16Value(word, 9), 0);  // no such member
    EXPECT_EQ(word, 42);
    EXPECT_FALSE(data.LoanValue(9));

    DynamicDataLoan bytes = data.LoanValue(4);
    // Items are appended until one is refused: 1 to 4 go in, 5 does not, and the four stay, as the
    // size read below shows.
    EXPECT_NE(bytes->SetUint8SequenceValue({1, 2, 3, 4, 5}, kAllItems), 0);  // bound 4
    std::vector<std::uint8_t> read{9};
    EXPECT_EQ(bytes->GetUint8SequenceValue(read, kAllItems), 0);
    EXPECT_EQ(read.size(), 4u);
    EXPECT_EQ(bytes->ClearAllValues(), 0);
    EXPECT_EQ(bytes->GetItemCount(), 0u);
    EXPECT_NE(bytes->GetUint8SequenceValue(read, 0), 0);  // only all items at once
    EXPECT_EQ(data.GetInt16Value(word, 1), 0);            // other members stay readable during a loan
}

}  // namespace
}  // namespace Varnix::dds
