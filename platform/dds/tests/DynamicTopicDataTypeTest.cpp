/*
 * Takes a two-member record through the type's whole cycle: create a sample, fill it, encode it,
 * decode it into a second sample and compare, then try truncated input and too small an output
 * buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zvdds/DynamicTopicDataType.h"

namespace Varnix::dds {
namespace {

DynamicTypePtr Record() {
    DynamicTypeBuilder builder("Record");
    builder.AddMember(0, "count", DynamicType::Primitive(TypeKind::UInt32));
    builder.AddMember(1, "name", DynamicType::String(64));
    return builder.Build();
}

TEST(DynamicTopicDataType, EncodesDynamicSamplesAndRefusesBrokenOnes) {
    DynamicTopicDataType type(Record());
    EXPECT_EQ(type.GetName(), "Record");
    auto* sample = static_cast<DynamicSample*>(type.CreateData());
    ASSERT_NE(sample, nullptr);
    // The setters take the value first and the member id second.
    ASSERT_EQ(sample->Data().SetUint32Value(7, 0), 0);
    ASSERT_EQ(sample->Data().SetStringValue("abc", 1), 0);

    std::vector<std::uint8_t> buffer(type.GetSerializedSizeProvider(sample)());
    rtps::SerializedPayload payload{0, 0, buffer.data(), static_cast<std::uint32_t>(buffer.size())};
    ASSERT_TRUE(type.Serialize(sample, &payload));
    // Four header bytes, count 7, then length 4 for "abc" with its NUL: 16 bytes, with no padding
    // needed.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + payload.length),
              (std::vector<std::uint8_t>{0, 1, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0}));

    auto* decoded = static_cast<DynamicSample*>(type.CreateData());
    ASSERT_TRUE(type.Deserialize(&payload, decoded));
    std::uint32_t count = 0;
    std::string name;
    EXPECT_EQ(decoded->Data().GetUint32Value(count, 0), 0);
    EXPECT_EQ(decoded->Data().GetStringValue(name, 1), 0);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(name, "abc");

    // The cuts fall before the header, inside it, inside count (bytes 4 to 7) and inside the
    // text's length (bytes 8 to 11).
    for (std::uint32_t cut : {0u, 2u, 6u, 10u}) {
        rtps::SerializedPayload shorter{1, cut, buffer.data(), cut};
        EXPECT_FALSE(type.Deserialize(&shorter, decoded)) << cut;
    }
    // Six bytes hold the header and only half of count.
    rtps::SerializedPayload tiny{0, 0, buffer.data(), 6};
    EXPECT_FALSE(type.Serialize(sample, &tiny));
    type.DeleteData(decoded);
    type.DeleteData(sample);
}

}  // namespace
}  // namespace Varnix::dds
