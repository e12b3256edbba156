// Every value class, request class and reply class, filled with distinct values through the schema,
// written and read back at project versions 1, 2 and 11.

#include <string>

#include "SchemaFiller.h"
#include "WalkTestSupport.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

// Each version is a separate write and read with fresh objects, so what one version leaves behind
// cannot help the next.
constexpr std::uint32_t kVersions[] = {1, 2, 11};

// Looked up with at(), so a class id without an entry throws and fails the test instead of passing
// as version 0.
std::uint32_t ClassVersion(std::uint32_t classId) { return ClassVersionMap().at(classId); }

TEST(WalkRoundTrip, EveryValueClassAtEveryVersion) {
    int classes = 0;
    ForEachDataClass<PickValueClass>([&]<class T>(T*) {
        // Skipped before the count goes up, so the total checked at the end covers root records
        // only. The return leaves just the lambda; the walk goes on with the next class.
        if (AttributeContainer::Instance()->Types().at(T::kClassId)->m_baseClassId != 0) return;  // not a member record
        ++classes;
        for (std::uint32_t version : kVersions) {
            SCOPED_TRACE(SchemaClassName(T::kClassId) + " at version " + std::to_string(version));
            T original;
            SchemaFiller filler;
            filler.Fill(original);
            ResultCode status = 0;
            const std::vector<std::uint8_t> bytes = Encoded(&original, version, &status);
            // A class whose entry is 2, for instance, takes the refusal branch at version 1 and
            // must encode at versions 2 and 11.
            if (version < ClassVersion(T::kClassId)) {
                // Too new for the peer: refused whole, and a reader of that version expects no byte of it.
                EXPECT_EQ(ShapeOf(status), Err(18, 0x80042));
                EXPECT_TRUE(bytes.empty());
            } else {
                ASSERT_GE(status, 0);
            }
            // The read also runs after a refusal: it then gets an empty buffer, must still succeed
            // and must find nothing left over.
            T decoded;
            // The pointer already leads to an object, so the read fills decoded in place. The
            // reply test below passes null instead and gets an object made for it.
            T* target = &decoded;
            MemoryBuffer in(bytes);
            Context context;
            ASSERT_GE(Deserialize<T>(target, version, in, context), 0);
            EXPECT_EQ(in.Remaining(), 0u);
            // Members are compared by encoding again: a member lost or misplaced in the read
            // changes the bytes, and T needs no equality operator. After a refusal there are no
            // bytes to compare.
            if (status >= 0) {
                EXPECT_EQ(ToHex(Encoded(&decoded, version)), ToHex(bytes));
            }
        }
    });
    // The fixed count catches a filter that drops classes unnoticed; adding or removing a root
    // value class means changing it.
    EXPECT_EQ(classes, 50);
}

TEST(WalkRoundTrip, EveryReplyClassAtEveryVersion) {
    int classes = 0;
    ForEachDataClass<PickResponse>([&]<class T>(T*) {
        ++classes;
        for (std::uint32_t version : kVersions) {
            SCOPED_TRACE(SchemaClassName(T::kClassId) + " at version " + std::to_string(version));
            T original;
            // The write goes through a ServerResponseData pointer, with the class id set in
            // ResponseType. The dynamic_cast below checks that the reader made the same class from
            // the bytes.
            original.ResponseType = T::kClassId;
            SchemaFiller filler;
            filler.Fill(original);
            ResultCode status = 0;
            const std::vector<std::uint8_t> bytes = Encoded<ServerResponseData>(&original, version, &status);
            ASSERT_GE(status, 0);

            ServerResponseData* decoded = nullptr;
            MemoryBuffer in(bytes);
            Context context;
            ASSERT_GE(Deserialize<ServerResponseData>(decoded, version, in, context), 0);
            ASSERT_NE(decoded, nullptr);
            EXPECT_NE(dynamic_cast<T*>(decoded), nullptr);
            EXPECT_EQ(in.Remaining(), 0u);
            EXPECT_EQ(ToHex(Encoded(decoded, version)), ToHex(bytes));
            // The reader made this object, so the test has to release it, and only after the
            // second encode has used it.
            DeleteResponse(decoded);
        }
    });
    EXPECT_EQ(classes, 12);
}

// A buffer that shows its bytes lets readers copy payloads straight from it: the replies read from it
// are the ones read through plain reads, and a stream cut anywhere fails with the same word, leaving
// the same bytes unread.
TEST(WalkRoundTrip, RepliesReadTheSameFromABufferThatShowsItsBytes) {
    // Sums the recorded peeks of the complete reads. The check at the end keeps the test from
    // passing when no reader ever took the direct path.
    std::size_t shown = 0;
    ForEachDataClass<PickResponse>([&]<class T>(T*) {
        SCOPED_TRACE(SchemaClassName(T::kClassId));
        T original;
        original.ResponseType = T::kClassId;
        SchemaFiller filler;
        filler.Fill(original);
        const std::vector<std::uint8_t> bytes = Encoded<ServerResponseData>(&original, 11);
        // Runs from 0, the empty stream, up to and including the whole reply: 20 bytes give 21
        // streams.
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            MemoryBuffer plain(head), showing(head);
            showing.ShowBytes();
            ServerResponseData* fromPlain = nullptr;
            ServerResponseData* fromShowing = nullptr;
            Context context;
            // The plain read sets the standard, success or failure; the showing buffer only has to
            // give the same word and the same remainder.
            const ResultCode plainWord = Deserialize<ServerResponseData>(fromPlain, 11, plain, context);
            ASSERT_EQ(Deserialize<ServerResponseData>(fromShowing, 11, showing, context), plainWord) << cut;
            ASSERT_EQ(showing.Remaining(), plain.Remaining()) << cut;
            if (cut == bytes.size()) {
                EXPECT_EQ(ToHex(Encoded(fromShowing, 11)), ToHex(bytes));
                shown += showing.PeekLengths().size();
            }
            // Released on each pass whatever the read answered, so DeleteResponse has to accept
            // the pointer that a failed read leaves.
            DeleteResponse(fromPlain);
            DeleteResponse(fromShowing);
        }
    });
    EXPECT_GT(shown, 0u);
}

TEST(WalkRoundTrip, ShownPayloadsReplaceWhatTheTargetHeld) {
    RTAttribute original;
    original.AttrName = "x";
    original.Value = {1, 2};
    const std::vector<std::uint8_t> bytes = Encoded(&original, 11);
    RTAttribute target;
    // Both members start out longer than what arrives, so a reader that appended, or overwrote
    // only the front, would leave old characters or 0xEE bytes behind.
    target.AttrName = "a much longer name than the one that arrives";
    target.Value.assign(100, 0xEE);
    RTAttribute* read = &target;
    MemoryBuffer in(bytes);
    in.ShowBytes();
    Context context;
    ASSERT_GE(Deserialize<RTAttribute>(read, 11, in, context), 0);
    EXPECT_EQ(target.AttrName, "x");
    EXPECT_EQ(target.Value, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(in.Remaining(), 0u);
    // Without a recorded peek the values above could have come through plain reads, and the test
    // would show nothing about shown payloads.
    EXPECT_FALSE(in.PeekLengths().empty());
}

// Requests are only written by this library; reading them back with the shared member walk shows that
// nothing is lost or misplaced.
template <class T>
void ExpectRequestRoundTrip(std::uint32_t classId, std::uint32_t version) {
    SCOPED_TRACE("request " + std::to_string(classId) + " at version " + std::to_string(version));
    SchemaFiller filler;
    T original;
    // Taken from the argument and not from T::kClassId, because ServerRequestData itself is also
    // run under the ids 920 and 928.
    original.RequestType = static_cast<eRequestType>(classId);
    filler.Fill<ServerRequestData>(original);
    ResultCode status = 0;
    const std::vector<std::uint8_t> bytes = Encoded<ServerRequestData>(&original, version, &status);
    ASSERT_GE(status, 0);
    ASSERT_GE(bytes.size(), 16u);
    // The stream opens with the class id, lowest byte first: 928 is 0x3A0 and arrives as A0 03 00
    // 00. The size check above keeps these four accesses in range.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, static_cast<int>(classId));

    T decoded;
    // Set by hand, since the id in the stream goes to classIdRead and not into the object, while
    // the second encode needs the type.
    decoded.RequestType = static_cast<eRequestType>(classId);
    ServerRequestData* target = &decoded;
    MemoryBuffer in(bytes);
    std::uint32_t classIdRead = 0;
    // Takes the class id off the stream, because the member walk below starts at the first member.
    in.Read(&classIdRead, 4);
    AttributeContainer* registry = AttributeContainer::Instance();
    AttributeIterator member = registry->Find(classId);
    Context context;
    EXPECT_GE(ReadMembers(target, classId, member, registry->End(), version, in, context, 0), 0);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(ToHex(Encoded<ServerRequestData>(&decoded, version)), ToHex(bytes));
    // Comes last: the second encode still follows the pointers that are deleted here.
    DeleteHeldObjects(decoded);
}

TEST(WalkRoundTrip, EveryRequestClassAtEveryVersion) {
    int classes = 0;
    ForEachDataClass<PickRequest>([&]<class T>(T*) {
        // A class counts as its own base in is_base_of, so the plain request passes the filter
        // too; it is run separately below.
        if (T::kClassId == ServerRequestData::kClassId) return;
        ++classes;
        for (std::uint32_t version : kVersions) ExpectRequestRoundTrip<T>(T::kClassId, version);
    });
    EXPECT_GT(classes, 0);
    for (std::uint32_t plain : {920u, 928u}) {
        for (std::uint32_t version : kVersions) ExpectRequestRoundTrip<ServerRequestData>(plain, version);
    }
}

TEST(WalkRoundTrip, RequestsAreRefusedWholeForVersionZeroAndUnknownClasses) {
    ServerRequestData heartbeat;
    heartbeat.RequestType = static_cast<eRequestType>(928);
    ResultCode status = 0;
    // The buffer must stay empty, so a refusal may not leave even the class id behind.
    EXPECT_TRUE(Encoded<ServerRequestData>(&heartbeat, 0, &status).empty());
    EXPECT_EQ(ShapeOf(status), Err(18, 0x80042));

    // The version is a good one here, so the refusal has to come from the class id.
    heartbeat.RequestType = static_cast<eRequestType>(4242);
    EXPECT_TRUE(Encoded<ServerRequestData>(&heartbeat, 11, &status).empty());
    EXPECT_EQ(ShapeOf(status), Err(1, 0x80042));

    EXPECT_TRUE(Encoded<ServerRequestData>(nullptr, 11, &status).empty());
    EXPECT_EQ(ShapeOf(status), Err(5, 0x8003D));
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing
