// Fuzz target of the readers that a peer's bytes reach: the reply reader and the runtime-object reader.
// The first byte picks the reader (bit 0) and whether the stream shows its bytes to the readers (bit 1),
// the second the project version; the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "objectmodel/ObjectFactories.h"
#include "serializer/Serialize.h"

namespace {

using namespace Varnix::PF::Serializer;

class InputBuffer final : public IBuffer {
public:
    InputBuffer(const std::uint8_t* data, std::size_t size, bool showing)
        : mData(data), mSize(size), mShowing(showing) {}
    std::int64_t Read(void* destination, std::int32_t length) override {
        if (length < 0 || mSize - mPosition < static_cast<std::size_t>(length)) return -1;
        if (length > 0) std::memcpy(destination, mData + mPosition, static_cast<std::size_t>(length));
        mPosition += static_cast<std::size_t>(length);
        return length;
    }
    std::int64_t Write(const void*, std::int32_t) override { return -1; }
    const std::uint8_t* Peek(std::int32_t length) override {
        if (!mShowing || length < 0 || mSize - mPosition < static_cast<std::size_t>(length)) return nullptr;
        return mData + mPosition;
    }
    void Advance(std::int32_t length) override { mPosition += static_cast<std::size_t>(length); }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPosition = 0;
    bool mShowing;
};

constexpr std::uint32_t kVersions[] = {1, 2, 11, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t version = kVersions[data[1] % 4];
    InputBuffer buffer(data + 2, size - 2, (data[0] & 2) != 0);
    Context context;
    if (data[0] % 2 == 0) {
        ServerResponseData* response = nullptr;
        Deserialize<ServerResponseData>(response, version, buffer, context);
        DeleteResponse(response);
    } else {
        RTObjectData* object = nullptr;
        Deserialize<RTObjectData>(object, version, buffer, context);
        delete object;
    }
    return 0;
}
