#pragma once
// An in-memory IBuffer for tests, benchmarks and the fuzz target. It records every call and can be
// told to answer one call with a given result: a negative word, or fewer bytes than asked. Told to show
// its bytes, it lets readers copy payloads from its storage (never while a read fault waits).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "serializer/IBuffer.h"

namespace Varnix::PF::Serializer::Testing {

class MemoryBuffer final : public IBuffer {
public:
    MemoryBuffer() = default;
    explicit MemoryBuffer(std::vector<std::uint8_t> bytes) : mBytes(std::move(bytes)) {}

    std::int64_t Write(const void* source, std::int32_t length) override {
        mWriteLengths.push_back(length);
        std::int64_t result = length;
        if (mWriteFault && mWriteFault->call == mWriteLengths.size() - 1) result = mWriteFault->result;
        if (result > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(source);
            mBytes.insert(mBytes.end(), bytes, bytes + std::min<std::int64_t>(result, length));
        }
        return result;
    }

    // Fewer bytes left than asked: -1 and nothing consumed, as a memory stream answers.
    std::int64_t Read(void* destination, std::int32_t length) override {
        mReadLengths.push_back(length);
        std::int64_t result = length;
        if (mReadFault && mReadFault->call == mReadLengths.size() - 1) result = mReadFault->result;
        if (length < 0 || mBytes.size() - mReadPosition < static_cast<std::size_t>(std::max<std::int64_t>(result, 0)))
            return -1;
        if (result > 0) {
            std::memcpy(destination, mBytes.data() + mReadPosition, static_cast<std::size_t>(result));
            mReadPosition += static_cast<std::size_t>(result);
        }
        return result;
    }

    const std::uint8_t* Peek(std::int32_t length) override {
        if (!mShowing || mReadFault || length < 0 || Remaining() < static_cast<std::size_t>(length)) return nullptr;
        mPeekLengths.push_back(length);
        return mBytes.data() + mReadPosition;
    }
    void Advance(std::int32_t length) override { mReadPosition += static_cast<std::size_t>(length); }

    void ShowBytes() { mShowing = true; }
    const std::vector<std::int32_t>& PeekLengths() const { return mPeekLengths; }

    // The call with this index (0 = first write, or first read) returns `result` instead; a result
    // between 0 and the length asked moves that many bytes.
    void FailWrite(std::size_t call, std::int64_t result) { mWriteFault = Fault{call, result}; }
    void FailRead(std::size_t call, std::int64_t result) { mReadFault = Fault{call, result}; }

    const std::vector<std::uint8_t>& Bytes() const { return mBytes; }
    std::size_t Consumed() const { return mReadPosition; }
    std::size_t Remaining() const { return mBytes.size() - mReadPosition; }
    const std::vector<std::int32_t>& WriteLengths() const { return mWriteLengths; }
    const std::vector<std::int32_t>& ReadLengths() const { return mReadLengths; }

private:
    struct Fault {
        std::size_t call;
        std::int64_t result;
    };
    std::vector<std::uint8_t> mBytes;
    std::size_t mReadPosition = 0;
    std::vector<std::int32_t> mWriteLengths;
    std::vector<std::int32_t> mReadLengths;
    std::optional<Fault> mWriteFault;
    std::optional<Fault> mReadFault;
    bool mShowing = false;
    std::vector<std::int32_t> mPeekLengths;
};

}  // namespace Varnix::PF::Serializer::Testing
