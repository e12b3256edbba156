// Object images as a client decodes them: each stored type in its IEC layout, values that change after the
// layout was fixed, and the topics told of a change.
#include "controller_sim/ObjectImage.h"

#include <gtest/gtest.h>

#include "controller_sim/Controller.h"
#include "ddsagent/XmlTypeRecord.h"

namespace Varnix::ControllerSim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the lowest count byte is filled from the size, so the text must stay under 256 characters:
// "abc" gives 03 00 00 00 61 62 63.
Bytes Counted(const std::string& text) {
    Bytes bytes{static_cast<std::uint8_t>(text.size()), 0, 0, 0};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Two leading bytes, 254 and the current length, leave 254 of the 256 bytes for characters, and
// the rest is zero. The length is passed apart from the text, so the caller must keep the two in
// step.
Bytes Text(const std::string& text, std::uint8_t length) {
    Bytes bytes{254, length};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize(256, 0);
    return bytes;
}

// The empty attribute makes each entry stand for the object itself, whose value the tests store
// under ValueActual. Mode 4 gives an object image; a test that wants a list sets the mode to 1
// afterwards.
SubscriptionObject Variables(const std::vector<std::string>& names) {
    SubscriptionObject subscription;
    subscription.config.mode = 4;
    for (const std::string& name : names) {
        subscription.objectRef.push_back({name, {""}});
    }
    return subscription;
}

// Encodes the values with the image's layout and reads the sample back by the image's own type
// description. The values may be newer than those the image was built from.
std::vector<AttributeData> Decode(const ObjectImage& image, const StoredValues& values) {
    const Bytes sample = image.Encode(values);
    return PF::DDSAgent::DecodeRawSample(image.Description(), {}, sample.data(),
                                         static_cast<std::uint32_t>(sample.size()), true);
}

TEST(ObjectImage, StoredTypesDecodeInTheirIecLayout) {
    // type and value are what the client should see. Short stores one byte for a four-byte type
    // and is filled with zeros. Lying claims 200 characters but holds one, so only x with length 1
    // comes out. Unknown has no stored type and appears as a DINT of zero.
    const struct {
        const char* name;
        StoredValue stored;
        std::string type;
        Bytes value;
    } cases[] = {
        {"I32", {"int32_t", {1, 2, 3, 4}}, "DINT", {1, 2, 3, 4}},
        {"I16", {"int16_t", {5, 6}}, "INT", {5, 6}},
        {"U8", {"uint8_t", {7}}, "USINT", {7}},
        {"F64", {"double", {1, 2, 3, 4, 5, 6, 7, 8}}, "LREAL", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Iec", {"word", {9, 8}}, "WORD", {9, 8}},
        {"Short", {"uint32_t", {1}}, "UDINT", {1, 0, 0, 0}},
        {"Text", {"string", Counted("abc")}, "STRING", Text("abc", 3)},
        {"Lying", {"string", {200, 0, 0, 0, 'x'}}, "STRING", Text("x", 1)},
        {"Raw", {"vector<uint8_t>", {1, 2, 3}}, "ARRAY_BYTE", {1, 2, 3}},
        {"Unreadable", {"?", {}}, "?", {}},
        {"Unknown", {}, "DINT", {0, 0, 0, 0}},
    };
    StoredValues values;
    std::vector<std::string> names;
    for (const auto& c : cases) {
        names.push_back(c.name);
        // Unknown stays out of the store but in the names, so the image meets a subscribed
        // variable without a value.
        if (!c.stored.dataType.empty()) {
            values[{c.name, "ValueActual"}] = c.stored;
        }
    }
    // Types and sizes are fixed here, from the values present now; the later decoding uses this
    // same image.
    const ObjectImage image(Variables(names), values);
    const std::vector<AttributeData> decoded = Decode(image, values);
    ASSERT_EQ(decoded.size(), std::size(cases));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(decoded[i].Name, cases[i].name);
        EXPECT_EQ(decoded[i].DataType, cases[i].type);
        EXPECT_EQ(decoded[i].Value, cases[i].value);
    }

    // The layout stays: a value written later as bytes is cut or filled to it, and a string takes its bytes
    // as characters; a name that is no XML stays one value.
    values[{"I32", "ValueActual"}] = {"vector<uint8_t>", {9, 9, 9, 9, 9, 9}};
    // One byte for a two-byte INT: the missing high byte becomes zero, so {1, 0} is expected.
    values[{"I16", "ValueActual"}] = {"vector<uint8_t>", {1}};
    values[{"Text", "ValueActual"}] = {"vector<uint8_t>", {'h', 'i'}};
    const std::vector<AttributeData> later = Decode(image, values);
    ASSERT_EQ(later.size(), std::size(cases));
    // Six bytes were stored, and the four of a DINT are kept.
    EXPECT_EQ(later[0].Value, (Bytes{9, 9, 9, 9}));
    EXPECT_EQ(later[1].Value, (Bytes{1, 0}));
    EXPECT_EQ(later[6].Value, Text("hi", 2));
    // The name holds characters that XML reserves and must come back unchanged through the type
    // description.
    const ObjectImage odd(Variables({"A<\"&>B"}), {{{"A<\"&>B", "ValueActual"}, {"int8_t", {3}}}});
    const std::vector<AttributeData> oddValues = Decode(odd, {{{"A<\"&>B", "ValueActual"}, {"int8_t", {3}}}});
    ASSERT_EQ(oddValues.size(), 1u);
    EXPECT_EQ(oddValues[0].Name, "A<\"&>B");
}

TEST(ObjectImage, StoresTellTheTopicsThatHoldTheValue) {
    ControllerConfig config;
    // With user management off, the subscriptions below are answered without an access request
    // before them.
    config.userManagementActive = false;
    Controller controller(config);
    std::vector<std::string> told;
    std::vector<std::string> imaged;
    std::vector<std::string> listed;
    controller.SetSubscriptionObserver(
        [&](const std::string& topic, const std::string&, bool live, Controller::SampleSource source) {
            // Topics that end are reported with live unset and are left out; source.list then
            // separates list topics from object images.
            if (live && source.current) {
                (source.list ? listed : imaged).push_back(topic);
            }
        });
    controller.SetValueObserver([&](const std::string& topic) { told.push_back(topic); });
    // Stored before any subscription exists, so no topic is told, and the first image already
    // shows 1.
    controller.Store("M.X", "ValueActual", {"int32_t", {1, 0, 0, 0}});
    ConnectionState connection;
    connection.version = kDomainVersion;
    const auto subscribe = [&](std::uint32_t mode, const std::string& name) {
        Request request;
        request.requestType = kSubscribeRequest;
        request.subscription = Variables({name});
        // Replaces the mode 4 that Variables has set.
        request.subscription->config.mode = mode;
        return controller.Answer(request, connection, nullptr).front().topicId;
    };
    const std::string object = subscribe(4, "M.X");
    // M.Y was never stored, yet its topic gets an image like the other.
    const std::string other = subscribe(4, "M.Y");
    const std::string list = subscribe(1, "M.X");
    EXPECT_EQ(imaged, (std::vector<std::string>{object, other}));
    EXPECT_EQ(listed, (std::vector<std::string>{list}));
    EXPECT_EQ(controller.Image(object), (Bytes{1, 0, 0, 0}));

    controller.Store("M.X", "ValueActual", {"int32_t", {2, 0, 0, 0}});
    // Another attribute of the same object: the topics hold ValueActual, so this store adds
    // nothing to told.
    controller.Store("M.X", "Other", {"int32_t", {3, 0, 0, 0}});
    // One entry for each topic that holds M.X, in the order of subscription; the topic on M.Y is
    // not told.
    EXPECT_EQ(told, (std::vector<std::string>{object, list}));
    EXPECT_EQ(controller.Image(object), (Bytes{2, 0, 0, 0}));

    Request unsubscribe;
    unsubscribe.requestType = kUnsubscribeRequest;
    unsubscribe.topicId = object;
    controller.Answer(unsubscribe, connection, nullptr);
    EXPECT_FALSE(controller.Image(object));
    controller.Store("M.X", "ValueActual", {"int32_t", {4, 0, 0, 0}});
    // The object topic is gone, so this store adds only the list, for the second time.
    EXPECT_EQ(told, (std::vector<std::string>{object, list, list}));

    // The session's end ends the rest of its topics.
    controller.EndSession(connection);
    EXPECT_TRUE(controller.Subscriptions().empty());
    EXPECT_FALSE(controller.Image(list));
    controller.Store("M.X", "ValueActual", {"int32_t", {5, 0, 0, 0}});
    // Still the three entries from before: with the session ended, the last store reaches no
    // topic.
    EXPECT_EQ(told.size(), 3u);
}

}  // namespace
}  // namespace Varnix::ControllerSim
