/*
 * Pins down the byte format in which SubStateDataPubSubType writes and reads a SubStateData.
 * Encode serializes a sample into a buffer and Decode reads such bytes back, so the tests can hold
 * both directions against byte lists written out by hand. Input that is cut short or contradicts
 * itself must be refused without touching the target sample. The last tests cover samples made and
 * deleted through the type, and its answer when asked for a key.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ddsagent/SubStateData.h"
#include "SubStateDataPubSubType.h"

namespace Varnix::PF::Service {
namespace {

using Bytes = std::vector<std::uint8_t>;

// With room 0 the buffer gets the size the type itself reports; another value sets the capacity,
// so a caller can offer too little. An empty result means that Serialize refused.
Bytes Encode(SubStateDataPubSubType& type, SubStateData sample, std::uint32_t room = 0) {
    Bytes buffer(room != 0 ? room : type.GetSerializedSizeProvider(&sample)());
    Varnix::rtps::SerializedPayload payload{0, 0, buffer.data(), static_cast<std::uint32_t>(buffer.size())};
    if (!type.Serialize(&sample, &payload)) {
        return {};
    }
    EXPECT_EQ(payload.encapsulation, 1);
    // Cut to the length Serialize reports, so comparing the buffer checks that length too.
    buffer.resize(payload.length);
    return buffer;
}

bool Decode(SubStateDataPubSubType& type, Bytes bytes, SubStateData& sample) {
    Varnix::rtps::SerializedPayload payload{0, static_cast<std::uint32_t>(bytes.size()), bytes.data(),
                                            static_cast<std::uint32_t>(bytes.size())};
    return type.Deserialize(&payload, &sample);
}

TEST(SubStateData, EncodesToTheExactBytesAndBack) {
    SubStateDataPubSubType type;
    EXPECT_EQ(type.GetName(), "SubStateData");
    EXPECT_EQ(type.GetMaxSerializedSize(), 272u);
    EXPECT_FALSE(type.GetTypeObjectFlag());
    EXPECT_FALSE(type.GetTypeInfomationFlag());

    struct Case {
        SubStateData sample;
        Bytes bytes;
    };
    // Four header bytes, NotifyType in little-endian order, a text length that counts the closing
    // NUL, then the text. For "abc" the length is 4 and the total 4 + 4 + 4 + 4 = 16 bytes.
    const std::vector<Case> cases{
        {{0, ""}, {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {{2, "abc"}, {0, 1, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {{0xA1B2C3D4, "{}"}, {0, 1, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 3, 0, 0, 0, '{', '}', 0}},
    };
    for (const Case& c : cases) {
        SubStateData sample = c.sample;
        EXPECT_EQ(type.GetSerializedSizeProvider(&sample)(), c.bytes.size());
        EXPECT_EQ(Encode(type, c.sample), c.bytes);
        // Filled with values that no case uses, so a field left unread shows up.
        SubStateData decoded{99, "old"};
        ASSERT_TRUE(Decode(type, c.bytes, decoded));
        EXPECT_EQ(decoded.NotifyType, c.sample.NotifyType);
        EXPECT_EQ(decoded.NotifyMessage, c.sample.NotifyMessage);
    }

    // A notice longer than the usual maximum travels as well.
    const SubStateData big{2, std::string(1000, 'x')};
    SubStateData decoded;
    // This one takes 4 + 4 + 4 + 1001 = 1013 bytes, well beyond the 272 reported as the maximum.
    ASSERT_TRUE(Decode(type, Encode(type, big), decoded));
    EXPECT_EQ(decoded.NotifyMessage, big.NotifyMessage);
}

TEST(SubStateData, RefusesWhatItCannotWriteOrRead) {
    SubStateDataPubSubType type;
    EXPECT_TRUE(Encode(type, {2, "abc"}, 15).empty()) << "one byte short";

    const Bytes good{0, 1, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0};
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each entry breaks one step of reading. In "length past the end" the text claims 0x7FFFFFFF
    // bytes where two are left.
    std::vector<Case> cases{
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 4)},
        {"type cut", Bytes(good.begin(), good.begin() + 6)},
        {"text length missing", Bytes(good.begin(), good.begin() + 8)},
        {"text cut", Bytes(good.begin(), good.end() - 1)},
        {"no NUL", {0, 1, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}},
        {"length 0", {0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"length past the end", {0, 1, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}},
        {"unknown encapsulation", {0x7F, 0x7F, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0}},
    };
    for (const Case& c : cases) {
        // Both fields must survive a refusal, even where NotifyType was readable and the text
        // after it was not.
        SubStateData sample{7, "previous"};
        EXPECT_FALSE(Decode(type, c.bytes, sample)) << c.what;
        EXPECT_EQ(sample.NotifyType, 7u) << c.what;
        EXPECT_EQ(sample.NotifyMessage, "previous") << c.what;
    }
}

TEST(SubStateData, MakesAndDeletesSamples) {
    SubStateDataPubSubType type;
    auto* sample = static_cast<SubStateData*>(type.CreateData());
    EXPECT_EQ(sample->NotifyType, 0u);
    EXPECT_TRUE(sample->NotifyMessage.empty());
    type.DeleteData(sample);
    type.DeleteData(nullptr);
}

TEST(SubStateData, HasNoKeyAndWritesNone) {
    SubStateDataPubSubType type;
    SubStateData sample{2, "abc"};
    Varnix::rtps::InstanceHandle handle;
    // A pattern other than zero, so that clearing the handle would be noticed as well as writing a
    // key to it.
    handle.value.fill(0xA5);
    const Varnix::rtps::InstanceHandle untouched = handle;
    EXPECT_TRUE(type.GetKey(&sample, &handle, true));
    EXPECT_EQ(handle.value, untouched.value);
}

}  // namespace
}  // namespace Varnix::PF::Service
