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

    // Reads as Read does. Bytes that the buffer shows as unread are copied inline, with no call.
    std::int64_t Get(void* destination, std::int32_t length) {
        if (length > 0 && length <= mUnreadEnd - mUnreadNext) {
            std::memcpy(destination, mUnreadNext, static_cast<std::size_t>(length));
            mUnreadNext += length;
            return length;
        }
        return Read(destination, length);
    }

    // The next `length` unread bytes in one piece, so a reader copies them once, straight into their
    // destination, and then passes them with Pass: from the unread memory the buffer shows, otherwise
    // from Peek. Null when fewer are left or the buffer keeps no such piece; the reader then reads them
    // with Read, which answers the shortage as it always does.
    const std::uint8_t* Show(std::int32_t length) {
        if (mUnreadNext == nullptr) return Peek(length);
        return length >= 0 && length <= mUnreadEnd - mUnreadNext ? mUnreadNext : nullptr;
    }
    // Passes `length` bytes that Show has just given.
    void Pass(std::int32_t length) {
        if (mUnreadNext == nullptr) {
            Advance(length);
        } else {
            mUnreadNext += length;
        }
    }

    // Several members written or read as one: the shown free memory for the next `length` bytes, null
    // when less is shown. Bytes filled there and passed with Commit are the same as Puts of them that
    // succeeded, so a writer checks the space of a run of members once.
    std::uint8_t* Free(std::int64_t length) { return length <= mFreeEnd - mFreeNext ? mFreeNext : nullptr; }
    void Commit(std::int64_t length) { mFreeNext += length; }
    // The shown unread memory of the next `length` bytes, null when less is shown; bytes copied from
    // there and passed with Take are the same as Gets of them that succeeded.
    const std::uint8_t* Unread(std::int64_t length) {
        return length <= mUnreadEnd - mUnreadNext ? mUnreadNext : nullptr;
    }
    void Take(std::int64_t length) { mUnreadNext += length; }

    virtual ~IBuffer() = default;

protected:
    // A buffer that holds its unread bytes in one piece of memory but shows no unread memory may
    // offer them here; Advance passes `length` bytes that Peek has just shown.
    virtual const std::uint8_t* Peek(std::int32_t /*length*/) { return nullptr; }
    virtual void Advance(std::int32_t /*length*/) {}

    // Unread memory that Get and Show take from without a call: [mUnreadNext, mUnreadEnd). A buffer
    // that shows some sets both and takes mUnreadNext as its read position; such a buffer needs no
    // Peek. Both null: every Get is a Read.
    const std::uint8_t* mUnreadNext = nullptr;
    const std::uint8_t* mUnreadEnd = nullptr;

    // Free memory that Put fills without calling Write: [mFreeNext, mFreeEnd). A buffer that shows
    // some sets both and takes mFreeNext as the end of what it holds; writing there is the same as a
    // successful Write of those bytes. Both null: every Put is a Write.
    std::uint8_t* mFreeNext = nullptr;
    std::uint8_t* mFreeEnd = nullptr;
};

}  // namespace Varnix::PF::Serializer
