// Encode and decode throughput of the object walks, beside a plain copy of the same bytes as the bound:
// a request carrying 100 attributes, and a value record carrying a 1 MiB byte vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "objectmodel/DataClasses.h"
#include "serializer/Serialize.h"

namespace {

using namespace Varnix::PF::Serializer;

// Appends into storage kept between iterations, and reads back from it.
class BenchBuffer final : public IBuffer {
public:
    std::int64_t Write(const void* source, std::int32_t length) override {
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        mBytes.insert(mBytes.end(), bytes, bytes + length);
        return length;
    }
    std::int64_t Read(void* destination, std::int32_t length) override {
        if (mBytes.size() - mPosition < static_cast<std::size_t>(length)) return -1;
        std::memcpy(destination, mBytes.data() + mPosition, static_cast<std::size_t>(length));
        mPosition += static_cast<std::size_t>(length);
        return length;
    }
    void Clear() { mBytes.clear(); }
    void Rewind() { mPosition = 0; }
    const std::vector<std::uint8_t>& Bytes() const { return mBytes; }

private:
    std::vector<std::uint8_t> mBytes;
    std::size_t mPosition = 0;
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
    value.Value.assign(1u << 20, 0x5A);
    return value;
}

template <class Root, class T>
void Encode(benchmark::State& state, T& object) {
    BenchBuffer buffer;
    Context context;
    for (auto _ : state) {
        buffer.Clear();
        benchmark::DoNotOptimize(Serialize<Root>(&object, 11, buffer, context));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Bytes().size()));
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
        buffer.Read(&classId, sizeof classId);
        ServerRequestGetAttributeData read;
        read.RequestType = static_cast<eRequestType>(classId);
        ServerRequestData* target = &read;
        benchmark::DoNotOptimize(ReadMembers(target, classId, *FindWalkPlan(classId), 11, buffer, context, 0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Bytes().size()));
}

void DecodeMegabyteByteVector(benchmark::State& state) {
    AttributeData value = MegabyteValue();
    BenchBuffer buffer;
    Context context;
    Serialize<AttributeData>(&value, 11, buffer, context);
    for (auto _ : state) {
        buffer.Rewind();
        AttributeData read;
        AttributeData* target = &read;
        benchmark::DoNotOptimize(Deserialize<AttributeData>(target, 11, buffer, context));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Bytes().size()));
}

// The bound: copying the encoded bytes of each case once.
void CopyBound(benchmark::State& state, std::size_t size) {
    std::vector<std::uint8_t> from(size, 1), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void CopyRequestWith100Attributes(benchmark::State& state) {
    ServerRequestGetAttributeData request = RequestWith100Attributes();
    BenchBuffer buffer;
    Context context;
    Serialize<ServerRequestData>(&request, 11, buffer, context);
    CopyBound(state, buffer.Bytes().size());
}

void CopyMegabyteByteVector(benchmark::State& state) {
    AttributeData value = MegabyteValue();
    BenchBuffer buffer;
    Context context;
    Serialize<AttributeData>(&value, 11, buffer, context);
    CopyBound(state, buffer.Bytes().size());
}

BENCHMARK(EncodeRequestWith100Attributes);
BENCHMARK(DecodeRequestWith100Attributes);
BENCHMARK(CopyRequestWith100Attributes);
BENCHMARK(EncodeMegabyteByteVector);
BENCHMARK(DecodeMegabyteByteVector);
BENCHMARK(CopyMegabyteByteVector);

}  // namespace

BENCHMARK_MAIN();
