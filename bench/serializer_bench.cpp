// Encode and decode time of the object walks beside Fast CDR moving the same fields (a request carrying
// 100 attributes, a read of 100 values as the session reads its replies), and a value record carrying a
// 1 MiB byte vector beside a plain copy of its bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CdrPeer.h"
#include "PeerRatio.h"
#include "objectmodel/DataClasses.h"
#include "objectmodel/ObjectFactories.h"
#include "serializer/ReadBudget.h"
#include "serializer/Serialize.h"

namespace {

using namespace Varnix::PF::Serializer;

// Appends into storage kept between iterations (grown only when an image outgrows it) and reads back
// from it, showing its free storage to inline writes and its unread bytes to inline reads, as the
// peer's buffer keeps them in reach.
class BenchBuffer final : public IBuffer {
public:
    // Both offsets are taken before the resize, because growing may move the storage and leave the
    // four pointers dangling; Show then rebuilds them from the offsets. Storage grows to the
    // larger of twice its size and what is needed: with 100 bytes of storage, 90 used and 20 to
    // add, it becomes 200, while the first write into an empty buffer allocates just its own
    // length.
    std::int64_t Write(const void* source, std::int32_t length) override {
        const std::size_t size = Size();
        const std::size_t position = Position();
        const auto count = static_cast<std::size_t>(length);
        if (size + count > mStorage.size()) mStorage.resize(std::max(2 * mStorage.size(), size + count));
        std::memcpy(mStorage.data() + size, source, count);
        Show(size + count, position);
        return length;
    }
    std::int64_t Read(void* destination, std::int32_t length) override {
        // A read is all or nothing: when fewer bytes are left than asked for, it returns -1 and
        // the read position stays where it was.
        if (length < 0 || mUnreadEnd - mUnreadNext < length) return -1;
        // A zero length skips the copy, since both pointers are still null in a buffer that has
        // never been written.
        if (length > 0) std::memcpy(destination, mUnreadNext, static_cast<std::size_t>(length));
        mUnreadNext += length;
        return length;
    }
    // Forgets the image but keeps the storage, so encoding the same object again needs no new
    // allocation.
    void Clear() { Show(0, 0); }
    // Keeps the image and moves reading back to its start, so one encoded image can be decoded in
    // each iteration.
    void Rewind() { Show(Size(), 0); }
    // Derived from mFreeNext instead of a separate counter, so bytes added by an inline write that
    // advances the pointer are counted too. Null means nothing has been shown yet.
    std::size_t Size() const {
        return mFreeNext == nullptr ? 0 : static_cast<std::size_t>(mFreeNext - mStorage.data());
    }

private:
    std::size_t Position() const {
        return mUnreadNext == nullptr ? 0 : static_cast<std::size_t>(mUnreadNext - mStorage.data());
    }
    // Sets all four pointers together, so the unread range ends where the free range begins. Any
    // resize of mStorage must be followed by this call.
    void Show(std::size_t size, std::size_t position) {
        mFreeNext = mStorage.data() + size;
        mFreeEnd = mStorage.data() + mStorage.size();
        mUnreadNext = mStorage.data() + position;
        mUnreadEnd = mFreeNext;
    }

    // Its size is the room available, not the length of the image, which Size gives.
    std::vector<std::uint8_t> mStorage;
};

ServerRequestGetAttributeData RequestWith100Attributes() {
    ServerRequestGetAttributeData request;
    request.RequestType = static_cast<eRequestType>(ServerRequestGetAttributeData::kClassId);
    request.ObjectName = "Root/Program/Main";
    for (int i = 0; i < 100; ++i) {
        RTAttribute attribute;
        attribute.ObjName = "Root/Program/Main";
        attribute.AttrName = "Variable" + std::to_string(i);
        attribute.DataType = "uint32_t";
        attribute.Value = {static_cast<std::uint8_t>(i), 0, 0, 0};
        request.ObjectAttribute.push_back(attribute);
    }
    return request;
}

AttributeData MegabyteValue() {
    AttributeData value;
    value.DataType = "vector<uint8_t>";
    value.Name = "Blob";
    // 1u << 20 is 1048576 bytes, all of the same value.
    value.Value.assign(1u << 20, 0x5A);
    return value;
}

// Root is the class the object is serialized as and must be named by the caller, while T is
// deduced: a ServerRequestGetAttributeData goes out as a ServerRequestData.
template <class Root, class T>
void Encode(benchmark::State& state, T& object) {
    BenchBuffer buffer;
    Context context;
    for (auto _ : state) {
        buffer.Clear();
        benchmark::DoNotOptimize(Serialize<Root>(&object, 11, buffer, context));
    }
    // Each iteration clears the buffer first, so after the loop it holds one image and its size
    // times the iterations is the total.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Size()));
}

void EncodeRequestWith100Attributes(benchmark::State& state) {
    ServerRequestGetAttributeData request = RequestWith100Attributes();
    Encode<ServerRequestData>(state, request);
}

void EncodeMegabyteByteVector(benchmark::State& state) {
    AttributeData value = MegabyteValue();
    Encode<AttributeData>(state, value);
}

void DecodeRequestWith100Attributes(benchmark::State& state) {
    ServerRequestGetAttributeData request = RequestWith100Attributes();
    BenchBuffer buffer;
    Context context;
    Serialize<ServerRequestData>(&request, 11, buffer, context);
    for (auto _ : state) {
        buffer.Rewind();
        std::uint32_t classId = 0;
        // Takes the class id off the front of the image, so that ReadMembers starts at the first
        // member. The object is then built on the stack for that id, and the time includes no heap
        // allocation of the request itself.
        buffer.Read(&classId, sizeof classId);
        ServerRequestGetAttributeData read;
        read.RequestType = static_cast<eRequestType>(classId);
        ServerRequestData* target = &read;
        benchmark::DoNotOptimize(ReadMembers(target, classId, *FindWalkPlan(classId), 11, buffer, context, 0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Size()));
}

void DecodeMegabyteByteVector(benchmark::State& state) {
    AttributeData value = MegabyteValue();
    BenchBuffer buffer;
    Context context;
    Serialize<AttributeData>(&value, 11, buffer, context);
    for (auto _ : state) {
        buffer.Rewind();
        // A new object in each iteration starts with an empty vector, so the time includes
        // allocating its storage as well as copying the bytes.
        AttributeData read;
        AttributeData* target = &read;
        benchmark::DoNotOptimize(Deserialize<AttributeData>(target, 11, buffer, context));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Size()));
}

// The bound: copying the encoded bytes of each case once.
void CopyBound(benchmark::State& state, std::size_t size) {
    // Both vectors are filled before the loop, so their memory is already in use when the timing
    // starts.
    std::vector<std::uint8_t> from(size, 1), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        // Makes the compiler assume that memory is read here, so the copied bytes count as used.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void CopyRequestWith100Attributes(benchmark::State& state) {
    ServerRequestGetAttributeData request = RequestWith100Attributes();
    BenchBuffer buffer;
    Context context;
    // Encoded once, outside the timed loop, just to learn the image's size; CopyBound copies
    // buffers of its own with that length.
    Serialize<ServerRequestData>(&request, 11, buffer, context);
    CopyBound(state, buffer.Size());
}

void CopyMegabyteByteVector(benchmark::State& state) {
    AttributeData value = MegabyteValue();
    BenchBuffer buffer;
    Context context;
    Serialize<AttributeData>(&value, 11, buffer, context);
    CopyBound(state, buffer.Size());
}

// A read of 100 values receives one reply per value, each carrying one attribute.
ServerResponseGetAttributeData ReadReply(int value) {
    ServerResponseGetAttributeData reply;
    reply.ResponseType = ServerResponseGetAttributeData::kClassId;
    reply.ResponseId = 7;
    reply.ObjectAttribute.ObjName = "Root/Program/Main";
    reply.ObjectAttribute.AttrName = "Variable" + std::to_string(value);
    reply.ObjectAttribute.DataType = "uint32_t";
    reply.ObjectAttribute.Value = {static_cast<std::uint8_t>(value), 0, 0, 0};
    return reply;
}

// Appends the replies back to back without clearing, so the caller must pass an empty buffer;
// decoding then takes them off in the same order.
void ReadRepliesOf100Values(BenchBuffer& buffer) {
    Context context;
    for (int i = 0; i < 100; ++i) {
        ServerResponseGetAttributeData reply = ReadReply(i);
        Serialize<ServerResponseData>(&reply, 11, buffer, context);
    }
}

void DecodeReadOf100Values(benchmark::State& state) {
    BenchBuffer buffer;
    ReadRepliesOf100Values(buffer);
    for (auto _ : state) {
        buffer.Rewind();
        for (int i = 0; i < 100; ++i) {
            // Each reply gets its own budget of 64 MiB and its own context. The context holds a
            // pointer to the budget, which is therefore declared first and outlives it.
            ReadBudget budget(64u << 20);
            Context context;
            context.budget = &budget;
            // Starts as null, so the object comes from Deserialize, and DeleteResponse has to
            // release it before the next reply.
            ServerResponseData* reply = nullptr;
            benchmark::DoNotOptimize(Deserialize<ServerResponseData>(reply, 11, buffer, context));
            DeleteResponse(reply);
        }
    }
}

// The peer's images of the same objects, in storage kept between iterations.
struct CdrImage {
    // The order of the members matters: buffer points into storage and cdr refers to buffer, and
    // members are initialized in order of declaration. A FastBuffer over memory it was handed
    // cannot grow, so the images encoded here must fit into this 1 MiB.
    std::vector<char> storage = std::vector<char>(1u << 20);
    eprosima::fastcdr::FastBuffer buffer{storage.data(), storage.size()};
    eprosima::fastcdr::Cdr cdr{buffer, eprosima::fastcdr::Cdr::DEFAULT_ENDIAN, eprosima::fastcdr::Cdr::DDS_CDR};
};

void CdrEncodeRequestWith100Attributes(benchmark::State& state) {
    ServerRequestGetAttributeData request = RequestWith100Attributes();
    CdrImage image;
    for (auto _ : state) {
        // Goes back to the start of the storage, so the length read after the loop is that of one
        // image.
        image.cdr.reset();
        zvbench::cdr::Encode(image.cdr, request);
        benchmark::DoNotOptimize(image.cdr.getSerializedDataLength());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.cdr.getSerializedDataLength()));
}

void CdrDecodeRequestWith100Attributes(benchmark::State& state) {
    CdrImage image;
    zvbench::cdr::Encode(image.cdr, RequestWith100Attributes());
    // Read before the loop, because the length follows the current position, which reset and
    // decoding move.
    const std::size_t length = image.cdr.getSerializedDataLength();
    for (auto _ : state) {
        image.cdr.reset();
        ServerRequestGetAttributeData read;
        zvbench::cdr::Decode(image.cdr, read);
        benchmark::DoNotOptimize(read.ObjectAttribute.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void CdrDecodeReadOf100Values(benchmark::State& state) {
    CdrImage image;
    for (int i = 0; i < 100; ++i) zvbench::cdr::Encode(image.cdr, ReadReply(i));
    for (auto _ : state) {
        image.cdr.reset();
        for (int i = 0; i < 100; ++i) {
            // Allocated and deleted for each reply to match DecodeReadOf100Values, where a reply
            // is also created and released each time.
            auto* reply = new ServerResponseGetAttributeData;
            zvbench::cdr::Decode(image.cdr, *reply);
            benchmark::DoNotOptimize(reply);
            delete reply;
        }
    }
}

BENCHMARK(EncodeRequestWith100Attributes);
BENCHMARK(CdrEncodeRequestWith100Attributes);
BENCHMARK(DecodeRequestWith100Attributes);
BENCHMARK(CdrDecodeRequestWith100Attributes);
BENCHMARK(DecodeReadOf100Values);
BENCHMARK(CdrDecodeReadOf100Values);
// No ratio in main uses this one; its time stands in the results as the bound for the request
// cases.
BENCHMARK(CopyRequestWith100Attributes);
BENCHMARK(EncodeMegabyteByteVector);
BENCHMARK(DecodeMegabyteByteVector);
BENCHMARK(CopyMegabyteByteVector);

}  // namespace

int main(int argc, char** argv) {
    zvbench::Initialize(&argc, argv);
    // Each name must match a function registered above. Both 1 MiB ratios share
    // CopyMegabyteByteVector as their peer, since encoding and decoding move the same bytes.
    zvbench::RunBesidePeers({
        {"encode request of 100 attributes / Fast CDR", "EncodeRequestWith100Attributes",
         "CdrEncodeRequestWith100Attributes", ""},
        {"decode request of 100 attributes / Fast CDR", "DecodeRequestWith100Attributes",
         "CdrDecodeRequestWith100Attributes", ""},
        {"decode read of 100 values / Fast CDR", "DecodeReadOf100Values", "CdrDecodeReadOf100Values", ""},
        {"encode 1 MiB byte vector / memcpy", "EncodeMegabyteByteVector", "CopyMegabyteByteVector", ""},
        {"decode 1 MiB byte vector / memcpy", "DecodeMegabyteByteVector", "CopyMegabyteByteVector", ""},
    });
}
