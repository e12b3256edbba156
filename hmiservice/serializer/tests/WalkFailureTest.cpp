// A stream that fails at any point of a walk, at any depth: the first negative word reaches the top
// unchanged, what was written before stays written, and a truncated image never reads past its end.

#include "SchemaFiller.h"
#include "WalkTestSupport.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

// The top bit is set, so the word is negative as a signed value and counts as a failure.
constexpr ResultCode kConnectionFailure = static_cast<ResultCode>(0x8010000700020006);

// Root is the type the object is written through, T its own class. A clean run records the image
// and the length of each write; then each write is made to fail in turn, and each shorter prefix
// of the image is read back.
template <class Root, class T>
void ExpectFailuresPropagate(T& object, std::uint32_t version) {
    const std::vector<std::uint8_t> good = Encoded<Root>(&object, version);
    MemoryBuffer counting;
    Context context;
    ASSERT_GE(Serialize<Root>(&object, version, counting, context), 0);
    const std::vector<std::int32_t> writes = counting.WriteLengths();

    // Sum of the lengths of the writes before write k. With writes of 4, 4 and 8 bytes, a failure
    // at k = 2 must leave exactly the first 8 bytes of the good image.
    std::size_t before = 0;
    for (std::size_t k = 0; k < writes.size(); ++k) {
        MemoryBuffer failing;
        failing.FailWrite(k, kConnectionFailure);
        // The bytes of a string are the one write whose failure of any kind becomes a write error.
        const ResultCode status = Serialize<Root>(&object, version, failing, context);
        ASSERT_TRUE(status == kConnectionFailure || ShapeOf(status) == Err(7, 0x8000D)) << "write " << k;
        ASSERT_EQ(failing.Bytes(), std::vector<std::uint8_t>(good.begin(), good.begin() + before)) << "write " << k;
        before += static_cast<std::size_t>(writes[k]);
    }

    // Stops one short of the full size, since the whole image would be read successfully. Length 0
    // covers a stream that is empty from the start.
    for (std::size_t length = 0; length < good.size(); ++length) {
        MemoryBuffer truncated(std::vector<std::uint8_t>(good.begin(), good.begin() + length));
        // A reply is created by the reader, so the pointer starts null, and whatever was built
        // before the failure has to be deleted here. Other classes are read into an object the
        // caller supplies.
        if constexpr (std::is_same_v<Root, ServerResponseData>) {
            ServerResponseData* response = nullptr;
            ASSERT_LT(Deserialize<ServerResponseData>(response, version, truncated, context), 0) << "length " << length;
            DeleteResponse(response);
        } else {
            T read;
            T* target = &read;
            ASSERT_LT(Deserialize<T>(target, version, truncated, context), 0) << "length " << length;
        }
    }
}

TEST(WalkFailures, EveryWriteAndEveryTruncationOfEveryReplyClass) {
    ForEachDataClass<PickResponse>([&]<class T>(T*) {
        SCOPED_TRACE(SchemaClassName(T::kClassId));
        T reply;
        // Fill leaves out the member that holds the class id, so it is set by hand; the write
        // through ServerResponseData needs it to find the reply's own class.
        reply.ResponseType = T::kClassId;
        SchemaFiller filler;
        filler.Fill(reply);
        for (std::uint32_t version : {1u, 11u}) ExpectFailuresPropagate<ServerResponseData>(reply, version);
    });
}

TEST(WalkFailures, EveryWriteAndEveryTruncationOfEveryValueClass) {
    ForEachDataClass<PickValueClass>([&]<class T>(T*) {
        SCOPED_TRACE(SchemaClassName(T::kClassId));
        T value;
        SchemaFiller filler;
        filler.Fill(value);
        // A value class is its own root, so no class id has to be set first.
        ExpectFailuresPropagate<T>(value, 11);
    });
}

TEST(WalkFailures, NegativeReadAnywhereInAReplyIsReturnedUnchanged) {
    ServerResponseUploadData reply;
    reply.ResponseType = ServerResponseUploadData::kClassId;
    SchemaFiller filler;
    filler.Fill(reply);
    const std::vector<std::uint8_t> good = Encoded<ServerResponseData>(&reply, 11);
    // This complete read only serves to learn how many reads the image takes; the loop below then
    // fails each of them once.
    MemoryBuffer counting(good);
    ServerResponseData* response = nullptr;
    Context context;
    ASSERT_GE(Deserialize<ServerResponseData>(response, 11, counting, context), 0);
    DeleteResponse(response);
    for (std::size_t k = 0; k < counting.ReadLengths().size(); ++k) {
        MemoryBuffer failing(good);
        failing.FailRead(k, kConnectionFailure);
        // Strict equality, with no exception for string bytes such as the write side has.
        ASSERT_EQ(Deserialize<ServerResponseData>(response, 11, failing, context), kConnectionFailure) << "read " << k;
        DeleteResponse(response);
    }
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing
