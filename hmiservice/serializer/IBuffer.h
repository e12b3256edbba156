#pragma once
// Byte stream of one encode or decode walk.

#include <cstdint>
#include <cstring>

namespace Varnix::PF::Serializer {

// Read and Write move exactly `length` bytes. A result of 0 or more is the number of bytes moved; a
// negative result is a failure of the stream (-1 for a memory buffer that runs short, otherwise the
// result code of the connection) and is passed up unchanged by every accessor.
class IBuffer {
public:
    virtual std::int64_t Read(void* destination, std::int32_t length) = 0;
    virtual std::int64_t Write(const void* source, std::int32_t length) = 0;

    // Writes as Write does. Bytes that fit the free memory the buffer shows are copied there inline,
    // with no call; the rest go through Write.
    std::int64_t Put(const void* source, std::int32_t length) {
        if (length > 0 && length <= mFreeEnd - mFreeNext) {
            std::memcpy(mFreeNext, source, static_cast<std::size_t>(length));
            mFreeNext += length;
            return length;
        }
        return Write(source, length);
    }

    // A buffer that holds its unread bytes in one piece of memory may show the next `length` of them,
    // so a reader copies them once, straight into their destination, and then passes them with
    // Advance. Null when fewer are left or the buffer keeps no such piece; the reader then reads them
    // with Read, which answers the shortage as it always does.
    virtual const std::uint8_t* Peek(std::int32_t /*length*/) { return nullptr; }
    // Passes `length` bytes that Peek has just shown.
    virtual void Advance(std::int32_t /*length*/) {}

    virtual ~IBuffer() = default;

protected:
    // Free memory that Put fills without calling Write: [mFreeNext, mFreeEnd). A buffer that shows
    // some sets both and takes mFreeNext as the end of what it holds; writing there is the same as a
    // successful Write of those bytes. Both null: every Put is a Write.
    std::uint8_t* mFreeNext = nullptr;
    std::uint8_t* mFreeEnd = nullptr;
};

}  // namespace Varnix::PF::Serializer
