/*
 * Pins the wire form of requests and replies to bytes built by hand, so that a mistake made alike
 * in encoder and decoder still shows. U32, Text and Concat assemble those bytes without
 * WireWriter, and Decode runs ReadRequest over them at a chosen version. Around this the tests
 * check the layout per version, round trips, map order, the refusal of malformed input, the access
 * answer and the names a subscription yields.
 */
#include "controller_sim/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "controller_sim/Controller.h"
#include "testsupport/Hex.h"

namespace Varnix::ControllerSim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shifts give the lowest byte first whatever the host's byte order: 922 is 0x39A and becomes 9A 03
// 00 00.
Bytes U32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The length goes first and no terminator follows: "ES" becomes 02 00 00 00 45 53, and an empty
// text is four zero bytes.
Bytes Text(const std::string& text) {
    Bytes bytes = U32(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Exceptions from ReadRequest pass through to the caller, which the malformed cases rely on;
// consumedAll is then left as it was. Otherwise it tells whether the decoder used up the input, so
// that a field it failed to read does not go unnoticed.
Request Decode(const Bytes& bytes, std::uint32_t version, bool* consumedAll = nullptr) {
    MemorySource source(bytes);
    WireReader reader(source, version);
    Request request = ReadRequest(reader);
    if (consumedAll != nullptr) {
        *consumedAll = source.AtEnd();
    }
    return request;
}

using Varnix::Testing::HexDigits;

TEST(MessagesTest, HeartbeatBytesPerVersion) {
    Request heartbeat;
    heartbeat.requestType = kHeartbeatRequest;
    // The type, then three words that a default request leaves at 1, 0 and 0: four words of four
    // bytes, the 16 checked at the end.
    const Bytes base = Concat({U32(928), U32(1), U32(0), U32(0)});
    // Version 11 adds two more words. Versions 10 and 11 are the two sides of that step, so a
    // wrong comparison in the encoder fails on one of them.
    const Bytes withDomain = Concat({base, U32(0), U32(0)});
    EXPECT_EQ(EncodeRequest(heartbeat, 1), base);
    EXPECT_EQ(EncodeRequest(heartbeat, 10), base);
    EXPECT_EQ(EncodeRequest(heartbeat, 11), withDomain);
    EXPECT_EQ(EncodeRequest(heartbeat, 12), withDomain);
    EXPECT_EQ(base.size(), 16u);
}

// The first session request as a client writes it, byte by byte: no mode or domain at version 1, the
// session object with its class id, then the session id.
TEST(MessagesTest, FirstSessionRequestFromHandWrittenBytes) {
    // The port takes two bytes, the low one first: 0x60 + 0xEA * 256 = 96 + 59904 = 60000. The
    // roles ES and HMI stand behind their own count of 2.
    const Bytes bytes =
        Concat({U32(922),          U32(2),       U32(0),      U32(1),    // request root
                U32(901),          Text(""),     U32(0),      Text(""),  // object root
                Text("127.0.0.1"), {0x60, 0xEA}, Text("1.2"), U32(11),   // address, port 60000, ...
                Text("p1"),        Text(""),     U32(2),      Text("ES"),    Text("HMI"),  U32(0),
                Text("Q7"),        Text("SKU"),  Text("fw"),  Text("board"), Text("eth0"), {1},  // ... HWFullDiagnosis
                Text("")});                                                                      // SessionId
    bool consumedAll = false;
    Request request = Decode(bytes, kHandshakeVersion, &consumedAll);
    EXPECT_TRUE(consumedAll);
    EXPECT_EQ(request.requestType, kSessionRequest);
    EXPECT_EQ(request.signalType, kSignalFirstStep);
    EXPECT_EQ(request.requestId, 1u);
    ASSERT_TRUE(request.session);
    EXPECT_EQ(request.session->address, "127.0.0.1");
    EXPECT_EQ(request.session->port, 60000);
    EXPECT_EQ(request.session->modelVersion, 11u);
    EXPECT_EQ(request.session->roles, (std::vector<std::string>{"ES", "HMI"}));
    EXPECT_EQ(request.session->networkInterface, "eth0");
    EXPECT_TRUE(request.session->hwFullDiagnosis);
    // Encoding the decoded request must give the same bytes again, which also covers the fields
    // not compared one by one above.
    EXPECT_EQ(EncodeRequest(request, kHandshakeVersion), bytes);
}

TEST(MessagesTest, AccessReplyBytes) {
    Reply reply;
    reply.responseType = kAccessReply;
    // Negative on purpose: the result is a signed 64-bit value, so -2 goes out as FE followed by
    // seven FF bytes. A result written as 32 bits or without its sign would not match.
    reply.result = -2;
    reply.texts = {"ok"};
    reply.signalType = 3;
    reply.responseId = 9;
    reply.role = 1;
    reply.challenge = 0xA1B2C3D4;
    const Bytes expected = Concat({U32(100010),
                                   {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                   U32(1),
                                   Text("ok"),
                                   U32(0),
                                   U32(3),
                                   U32(9),
                                   U32(1),
                                   U32(0xA1B2C3D4)});
    EXPECT_EQ(EncodeReply(reply), expected);
}

// Every request the controller knows survives encoding and decoding at each version; members that the
// version does not know come back at their defaults.
TEST(MessagesTest, RequestsRoundTripPerVersion) {
    Request subscribe;
    subscribe.requestType = kSubscribeRequest;
    subscribe.requestDomain = 1;
    subscribe.subscription.emplace();
    subscribe.subscription->name = "cb";
    subscribe.subscription->objectRef = {{"A", {"x", ".y"}}};
    // The notify flag and the two alignInfo entries are set so that their loss at version 10 can
    // be seen below.
    subscribe.subscription->config = {4, 100, true, true, {{"b", 2}, {"a", 1}}};
    Request access;
    access.requestType = kAccessRequest;
    access.userName = "user";
    access.response.fill(0xAB);
    Request read;
    read.requestType = kGetAttributesRequest;
    read.objectName = "CPUExecutionSystem";
    read.attributes = {{0, "CPUExecutionSystem", "ExeState", "", {}}, {0, "CPUExecutionSystem", "Mode", "", {}}};
    Request write;
    write.requestType = kSetAttributesRequest;
    write.signalType = 2;
    write.objectName = "V";
    write.attribute = {0, "V", "x", "uint32_t", {7, 0, 0, 0}};
    Request unsubscribe;
    unsubscribe.requestType = kUnsubscribeRequest;
    unsubscribe.topicId = "Topic1";

    for (std::uint32_t version : {10u, 11u}) {
        for (const Request& request : {subscribe, access, read, write, unsubscribe}) {
            bool consumedAll = false;
            Request decoded = Decode(EncodeRequest(request, version), version, &consumedAll);
            EXPECT_TRUE(consumedAll) << request.requestType << " at " << version;
            // Compared as bytes and at the same version: at 10 the decoded request lacks members
            // that the original has, but neither encoding writes them.
            EXPECT_EQ(EncodeRequest(decoded, version), EncodeRequest(request, version));
            EXPECT_EQ(decoded.requestDomain, version >= 11 ? request.requestDomain : 0u);
        }
        Request decoded = Decode(EncodeRequest(subscribe, version), version);
        EXPECT_EQ(decoded.subscription->config.isNotify, version >= 11);
        EXPECT_EQ(decoded.subscription->config.alignInfo.size(), version >= 11 ? 2u : 0u);
    }
}

TEST(MessagesTest, MapKeysGoOutInByteOrder) {
    Request subscribe;
    subscribe.requestType = kSubscribeRequest;
    subscribe.subscription.emplace();
    // Listed out of order. The expected order is B (0x42), a (0x61), ab, then 0xC3: a prefix goes
    // before the longer key, and bytes compare as unsigned. Taken as a signed char, 0xC3 would be
    // negative and come first.
    subscribe.subscription->config.alignInfo = {{"\xC3", 4}, {"ab", 3}, {"a", 2}, {"B", 1}};
    Bytes bytes = EncodeRequest(subscribe, 11);
    const Bytes map = Concat({U32(4), Text("B"), {1}, Text("a"), {2}, Text("ab"), {3}, Text("\xC3"), {4}});
    // Only the map's bytes are searched for, so the test does not depend on the fields around it.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), map.begin(), map.end()), bytes.end());
}

TEST(MessagesTest, MalformedRequestsAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t version;
        // True when the input runs out and StreamEnded is expected, false when its content is
        // refused with WireError.
        bool ended;
    };
    // The two cases over a limit use the smallest refused value, limit + 1, and carry no data
    // behind it. A reader that checked the limit only after reading would run out of input and
    // throw StreamEnded, which fails the case.
    const std::vector<Case> cases = {
        {"empty", {}, 11, true},
        {"cut in the header", Concat({U32(928), U32(1)}), 11, true},
        {"heartbeat without its domain", Concat({U32(928), U32(1), U32(0), U32(0)}), 11, true},
        {"unknown request class", Concat({U32(999), U32(1), U32(0), U32(1)}), 1, false},
        {"session request with another object", Concat({U32(922), U32(2), U32(0), U32(1), U32(904)}), 1, false},
        {"string longer than the limit", Concat({U32(916), U32(1), U32(0), U32(1), U32(kMaxWireLength + 1)}), 1, false},
        {"string cut short", Concat({U32(916), U32(1), U32(0), U32(1), U32(6), {'T', 'o'}}), 1, true},
        {"too many attributes", Concat({U32(926), U32(1), U32(0), U32(1), Text("A"), U32(kMaxWireCount + 1)}), 1,
         false},
    };
    for (const Case& c : cases) {
        try {
            Decode(c.bytes, c.version);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const StreamEnded&) {
            EXPECT_TRUE(c.ended) << c.what;
        } catch (const WireError&) {
            EXPECT_FALSE(c.ended) << c.what;
        }
    }
}

TEST(MessagesTest, AccessAnswerDigestsPasswordDigestThenChallenge) {
    // SHA-1 of "8c6976e5b5410415bde9" (SHA-256 of "admin", first 20 hex digits) followed by the challenge.
    EXPECT_EQ(HexDigits(AccessAnswer("admin", 7)), "45b597e20fd23039d389a5d4c881c5e59d8113cf");
    // The largest 32-bit challenge, the upper end of what the reply's four-byte field can carry.
    EXPECT_EQ(HexDigits(AccessAnswer("admin", 4294967295u)), "5607fd2d966ed3c6f9f537153a5843bba88a2a42");
}

TEST(MessagesTest, SubscriptionNamesJoinObjectAndAttribute) {
    SubscriptionObject subscription;
    // A dot is added only where the attribute brings no separator of its own: x gives A.x, .y and
    // [2] are appended as they stand, and an empty attribute leaves the object's name alone. The
    // names keep the order of the objects and of their attributes.
    subscription.objectRef = {{"A", {"x", ".y", "[2]", ""}}, {"B", {"z"}}};
    EXPECT_EQ(SubscriptionNames(subscription), (std::vector<std::string>{"A.x", "A.y", "A[2]", "A", "B.z"}));
}

}  // namespace
}  // namespace Varnix::ControllerSim
