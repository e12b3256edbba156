// The worked encodings and decodings of whole objects: value records, requests with polymorphic
// objects, replies, version skipping and the class checks.

#include "SchemaFiller.h"
#include "WalkTestSupport.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

// Only the lowest length byte is filled in, so this suits strings of up to 255 bytes. Str("s")
// gives 01 00 00 00 73, and an empty string is four zero bytes.
std::string Str(const std::string& s) {  // a string member's encoding
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(s.size()), 0, 0, 0};
    bytes.insert(bytes.end(), s.begin(), s.end());
    return ToHex(bytes);
}

TEST(WalkGolden, AttributeDataCarryingAUint32) {
    AttributeData value;
    value.DataType = "uint32_t";
    value.Name = "x";
    value.Value = {7, 0, 0, 0};
    // Three length-prefixed members: 4 + 8 bytes for the type name, 4 + 1 for the name and 4 + 4
    // for the value, which makes the 25 bytes the read must consume.
    const std::string expected = "08 00 00 00 75 69 6E 74 33 32 5F 74 01 00 00 00 78 04 00 00 00 07 00 00 00";
    // The image is the same for all three versions, so none of these members may be held back from
    // an older peer.
    for (std::uint32_t version : {1u, 2u, 11u}) EXPECT_EQ(ToHex(Encoded(&value, version)), expected);

    AttributeData read;
    // Deserialize takes the pointer by name; pointing it at an existing record makes the values
    // land there.
    AttributeData* target = &read;
    MemoryBuffer in(Hex(expected));
    Context context;
    EXPECT_EQ(ShapeOf(Deserialize<AttributeData>(target, 1, in, context)), Ok(0x80034));
    EXPECT_EQ(in.Consumed(), 25u);
    EXPECT_EQ(read.DataType, "uint32_t");
    EXPECT_EQ(read.Value, value.Value);
}

TEST(WalkGolden, HeartbeatLeavesOutTheVersion11MembersForAVersion1Peer) {
    ServerRequestData heartbeat;
    // 928 is 0x3A0, hence the leading A0 03 00 00.
    heartbeat.RequestType = static_cast<eRequestType>(928);
    const std::string v11 = "A0 03 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    EXPECT_EQ(ToHex(Encoded<ServerRequestData>(&heartbeat, 11)), v11);
    // Each byte takes three characters in the hex text, except the last, which has no space after
    // it: 16 * 3 - 1 = 47 characters are 16 bytes. The version 11 members are the 8 bytes cut off.
    EXPECT_EQ(ToHex(Encoded<ServerRequestData>(&heartbeat, 1)), v11.substr(0, 16 * 3 - 1));
}

TEST(WalkGolden, SessionRequestCarriesThePolymorphicSessionImage) {
    SessionData session;
    session.Type = static_cast<eObjectType>(901);
    session.Name = "s";
    session.Flags = 2;
    session.Address = "a";
    session.Port = 0x1234;
    session.ModelVersion = 11;
    session.Roles = {"r"};
    session.UserRole = 3;
    session.HWFullDiagnosis = true;
    ServerRequestSessionData request;
    request.RequestType = static_cast<eRequestType>(922);
    request.RequestId = 5;
    request.ObjectData = &session;
    request.SessionId = "id";

    // The object's image stands in the middle of the request: it opens with its own class id, 901
    // or 0x385, and the request's SessionId follows only after the object's last member. Numbers
    // are little-endian, so port 0x1234 appears as 34 12.
    const std::string expected =
        "9A 03 00 00 01 00 00 00 00 00 00 00 05 00 00 00 "  // request members up to version 1
        "85 03 00 00 " +
        Str("s") + " 02 00 00 00 " + Str("") + " " +  // RTObject members
        Str("a") + " 34 12 " + Str("") + " 0B 00 00 00 " + Str("") + " " + Str("") + " 01 00 00 00 " + Str("r") +
        " 03 00 00 00 " + Str("") + " " + Str("") + " " + Str("") + " " + Str("") + " " + Str("") + " 01 " + Str("id");
    EXPECT_EQ(ToHex(Encoded<ServerRequestData>(&request, 1)), expected);

    // A null object, or one too new for the peer, stops the request after the members before it.
    request.ObjectData = nullptr;
    ResultCode status = 0;
    // The 16 bytes kept are the request members that come before ObjectData; SessionId, which
    // comes after it, must not be written either.
    EXPECT_EQ(ToHex(Encoded<ServerRequestData>(&request, 1, &status)), expected.substr(0, 16 * 3 - 1));
    EXPECT_EQ(ShapeOf(status), Err(5, 0x8003D));
    TraceData trace;
    trace.Type = static_cast<eObjectType>(929);
    request.ObjectData = &trace;
    // Not even the object's class id goes out: the version check comes before the first byte of
    // the image, so the size stays at 16.
    EXPECT_EQ(Encoded<ServerRequestData>(&request, 1, &status).size(), 16u);
    EXPECT_EQ(ShapeOf(status), Err(18, 0x80042));
}

TEST(WalkGolden, ObjectVectorsWriteEachImageWithItsClassId) {
    RTObjectData first;
    first.Type = static_cast<eObjectType>(1);
    first.Name = "x";
    first.Flags = 3;
    ServerRequestDownloadData request;
    request.RequestType = static_cast<eRequestType>(923);
    // The same object is listed twice on purpose: it is written out in full both times, with no
    // sharing between entries.
    request.ObjectData = {&first, &first};
    const std::string object = "01 00 00 00 01 00 00 00 78 03 00 00 00 00 00 00 00";
    const std::vector<std::uint8_t> bytes = Encoded<ServerRequestData>(&request, 1);
    // One image is 17 bytes: class id 4, name 4 + 1, flags 4 and a last 4 zero bytes. With the
    // 4-byte count, two of them make the final 38 bytes of the request.
    EXPECT_EQ(ToHex(std::vector<std::uint8_t>(bytes.end() - 38, bytes.end())), "02 00 00 00 " + object + " " + object);
}

TEST(WalkGolden, RuntimeObjectIsCreatedFromItsClassId) {
    // The trailing FF lies outside the object; consuming 17 of the 18 bytes shows that the read
    // stops at the object's end.
    MemoryBuffer in(Hex("01 00 00 00 01 00 00 00 78 03 00 00 00 00 00 00 00 FF"));
    RTObjectData* object = nullptr;
    Context context;
    EXPECT_EQ(ShapeOf(Deserialize<RTObjectData>(object, 1, in, context)), Ok(0x8002B));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(object->Type), 1u);
    EXPECT_EQ(object->Name, "x");
    EXPECT_EQ(object->Flags, 3u);
    EXPECT_EQ(in.Consumed(), 17u);
    // The reader created the object, and the caller has to delete it.
    delete object;
}

TEST(WalkGolden, RuntimeObjectRefusals) {
    struct Refusal {
        std::string hex;
        std::uint32_t version;
        WordShape status;
    };
    // Each image has one byte after the class id. Consuming just 4 bytes shows that the refusal
    // comes from the id and the version alone, before any member is read and with no object
    // created.
    for (const Refusal& r : std::vector<Refusal>{
             {"04 00 00 00 00", 11, Err(1, 0x80042)},   // no class of that id
             {"89 13 00 00 00", 11, Err(1, 0x8003D)},   // 5001: a value record, not a runtime object
             {"A1 03 00 00 00", 10, Err(18, 0x80042)},  // 929: too new for the peer
             {"01 00 00 00 00", 0, Err(18, 0x80042)},
         }) {
        SCOPED_TRACE(r.hex);
        MemoryBuffer in(Hex(r.hex));
        RTObjectData* object = nullptr;
        Context context;
        EXPECT_EQ(ShapeOf(Deserialize<RTObjectData>(object, r.version, in, context)), r.status);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(in.Consumed(), 4u);
    }
    // A class id that arrives short is a read error, not a class.
    MemoryBuffer shortId(Hex("01 00 00 00"));
    // The first read reports 2 bytes where 4 were wanted. That is not negative, so there is no
    // stream error to pass on, and the reader must notice the short count itself.
    shortId.FailRead(0, 2);
    RTObjectData* object = nullptr;
    Context context;
    EXPECT_EQ(ShapeOf(Deserialize<RTObjectData>(object, 11, shortId, context)), Err(6, 0x8003D));
    EXPECT_EQ(object, nullptr);
}

TEST(WalkGolden, ObjectVectorKeepsWhatWasCreatedBeforeAFailure) {
    std::vector<RTObjectData*> objects;
    const std::string one = "01 00 00 00 01 00 00 00 78 03 00 00 00 00 00 00 00";
    // Three objects are announced. The second has class id 5001, which is refused, and the third
    // is a good image that must not be reached.
    MemoryBuffer in(Hex("03 00 00 00 " + one + " 89 13 00 00 " + one));
    Context context;
    EXPECT_EQ(ShapeOf(Decode(54, &objects, in, context)), Err(1, 0x8003D));
    // The vector already has its announced size when the second entry fails, so the entries not
    // created are null and a caller can delete them all without tracking how far the read came.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_NE(objects[0], nullptr);
    EXPECT_EQ(objects[1], nullptr);
    EXPECT_EQ(objects[2], nullptr);
    delete objects[0];
}

TEST(WalkGolden, AccessReplyAndRefusedReplies) {
    const std::string reply =
        "AA 86 01 00 "                                      // 100010
        "00 00 00 00 00 00 00 00 "                          // Retinfo.Msg
        "00 00 00 00 00 00 00 00 01 00 00 00 2A 00 00 00 "  // ResponseResult, Count, SignalType, ResponseId
        "02 00 00 00 EF BE AD DE";                          // Role, Challenge
    // Two replies stand back to back in one stream. The second pass works only if the first read
    // ended exactly at its reply's last byte, and nothing may remain after both.
    MemoryBuffer in(Hex(reply + " " + reply));
    Context context;
    for (int i = 0; i < 2; ++i) {
        ServerResponseData* response = nullptr;
        EXPECT_EQ(ShapeOf(Deserialize<ServerResponseData>(response, 11, in, context)), Ok(0x8002C));
        // The reader chose the class from the id 100010 in the stream; the cast confirms that the
        // object has that type and not just the base.
        auto* access = dynamic_cast<ServerResponseAcquireAccessData*>(response);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->ResponseId, 42u);
        EXPECT_EQ(static_cast<std::uint32_t>(access->Role), 2u);
        EXPECT_EQ(access->Challenge, 0xDEADBEEFu);
        DeleteResponse(response);
    }
    EXPECT_EQ(in.Remaining(), 0u);

    struct Refusal {
        std::string hex;
        std::uint32_t version;
        WordShape status;
    };
    // The same three kinds of refusal as for runtime objects, with the same statuses: an id with
    // no class, a class that is not a reply, and a reply class the peer's version does not cover.
    // Again only the id is consumed.
    for (const Refusal& r : std::vector<Refusal>{{"A3 86 01 00 00", 11, Err(1, 0x80042)},  // 100003
                                                 {"8D 03 00 00 00", 11, Err(1, 0x8003D)},  // 909
                                                 {"A1 86 01 00 00", 0, Err(18, 0x80042)}}) {
        SCOPED_TRACE(r.hex);
        MemoryBuffer refused(Hex(r.hex));
        ServerResponseData* response = nullptr;
        EXPECT_EQ(ShapeOf(Deserialize<ServerResponseData>(response, r.version, refused, context)), r.status);
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(refused.Consumed(), 4u);
    }
}

TEST(WalkGolden, ReplyEndingInsideAMemberKeepsThePartlyReadObject) {
    MemoryBuffer in(Hex("A5 86 01 00 07 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 61"));  // 100005
    ServerResponseData* response = nullptr;
    Context context;
    // The stream ends inside a member after Retinfo, so the status is negative, yet the reply is
    // still handed back with the members read so far. Callers must therefore delete the response
    // after a failed read too.
    EXPECT_EQ(Deserialize<ServerResponseData>(response, 11, in, context), -1);
    auto* subscribe = dynamic_cast<ServerResponseSubscribeData*>(response);
    ASSERT_NE(subscribe, nullptr);
    EXPECT_EQ(subscribe->Retinfo.Msg, 7);
    EXPECT_TRUE(subscribe->TopicId.empty());
    DeleteResponse(response);
}

TEST(WalkGolden, MembersNewerThanThePeerKeepTheirValues) {
    MemberDescription description;
    SchemaFiller filler;
    filler.Fill(description);
    const std::vector<std::uint8_t> v11 = Encoded(&description, 11);
    const std::vector<std::uint8_t> v1 = Encoded(&description, 1);
    // Mask is the one member a version 1 peer does not get; as a string it costs 4 length bytes
    // plus its text, so a two-character mask makes a difference of 6.
    EXPECT_EQ(v11.size(), v1.size() + 4 + description.Mask.size());

    MemberDescription read;
    // A marker value: if the reader cleared the members it skips, this text would be lost.
    read.Mask = "old";
    MemberDescription* target = &read;
    MemoryBuffer in(v1);
    Context context;
    EXPECT_GE(Deserialize<MemberDescription>(target, 1, in, context), 0);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(read.Mask, "old");
    EXPECT_EQ(read.MemberName, description.MemberName);
}

TEST(WalkGolden, WriteDefaultsModeWritesTheDefaultImage) {
    ReturnInfo info;
    // A value other than the default, so that writing the real member would show up in the bytes.
    info.Msg = 99;
    MemoryBuffer buffer;
    EXPECT_GE(Encode(9, &info, buffer, InMode(kModeWriteDefaults)), 0);
    EXPECT_EQ(ToHex(buffer.Bytes()), "00 00 00 00 00 00 00 00");

    RTSPBlob filled;
    SchemaFiller filler;
    filler.Fill(filled);
    RTSPBlob empty;
    // The same holds for a whole record: a filled one written in this mode must match a
    // default-constructed one written normally.
    EXPECT_EQ(ToHex(Encoded(&filled, 11, nullptr, InMode(kModeWriteDefaults))), ToHex(Encoded(&empty, 11)));
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing
