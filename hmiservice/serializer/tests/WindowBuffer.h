#pragma once
// An in-memory IBuffer that shows its storage to inline writes and reads, at most `window` bytes past its
// write and read positions, and moves the window on every Write and Read call: walks take their inline paths,
// also where a member or a run of members crosses the window's edge and must go through Write or Read. Short
// of bytes, Read answers -1 and consumes nothing, as MemoryBuffer does.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "serializer/IBuffer.h"

namespace Varnix::PF::Serializer::Testing {

class WindowBuffer final : public IBuffer {
public:
    // A window that shows all there is.
    static constexpr std::size_t kAll = SIZE_MAX;

    // Holds `bytes` to read, and room for `capacity` bytes in all (at least the bytes); a write past it fails.
    explicit WindowBuffer(std::size_t window, const std::vector<std::uint8_t>& bytes = {}, std::size_t capacity = 0)
        : mWindow(window), mStorage(bytes), mSize(bytes.size()) {
        mStorage.resize(std::max(capacity, bytes.size()));
        ShowWindow();
    }
    WindowBuffer(const WindowBuffer&) = delete;
    WindowBuffer& operator=(const WindowBuffer&) = delete;

    std::int64_t Write(const void* source, std::int32_t length) override {
        ++mCalls;
        TakePositions();
        if (length < 0 || static_cast<std::size_t>(length) > mStorage.size() - mSize) return -1;
        std::memcpy(mStorage.data() + mSize, source, static_cast<std::size_t>(length));
        mSize += static_cast<std::size_t>(length);
        ShowWindow();
        return length;
    }

    std::int64_t Read(void* destination, std::int32_t length) override {
        ++mCalls;
        TakePositions();
        if (length < 0 || mSize - mPosition < static_cast<std::size_t>(length)) return -1;
        std::memcpy(destination, mStorage.data() + mPosition, static_cast<std::size_t>(length));
        mPosition += static_cast<std::size_t>(length);
        ShowWindow();
        return length;
    }

    std::vector<std::uint8_t> Bytes() {
        TakePositions();
        return {mStorage.begin(), mStorage.begin() + static_cast<std::ptrdiff_t>(mSize)};
    }
    std::size_t Remaining() {
        TakePositions();
        return mSize - mPosition;
    }
    // Write and Read calls: those the inline paths did not save.
    std::size_t Calls() const { return mCalls; }

private:
    // What inline writes and reads have moved.
    void TakePositions() {
        mSize = static_cast<std::size_t>(mFreeNext - mStorage.data());
        mPosition = static_cast<std::size_t>(mUnreadNext - mStorage.data());
    }
    void ShowWindow() {
        mFreeNext = mStorage.data() + mSize;
        mFreeEnd = mStorage.data() + mSize + std::min(mWindow, mStorage.size() - mSize);
        mUnreadNext = mStorage.data() + mPosition;
        mUnreadEnd = mStorage.data() + mPosition + std::min(mWindow, mSize - mPosition);
    }

    std::size_t mWindow;
    std::vector<std::uint8_t> mStorage;
    std::size_t mSize = 0;
    std::size_t mPosition = 0;
    std::size_t mCalls = 0;
};

}  // namespace Varnix::PF::Serializer::Testing
