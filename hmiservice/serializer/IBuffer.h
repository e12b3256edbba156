#pragma once
// Byte stream of one encode or decode walk.

#include <cstdint>

namespace Varnix::PF::Serializer {

// Read and Write move exactly `length` bytes. A result of 0 or more is the number of bytes moved; a
// negative result is a failure of the stream (-1 for a memory buffer that runs short, otherwise the
// result code of the connection) and is passed up unchanged by every accessor.
class IBuffer {
public:
    virtual std::int64_t Read(void* destination, std::int32_t length) = 0;
    virtual std::int64_t Write(const void* source, std::int32_t length) = 0;

    // A buffer that holds its unread bytes in one piece of memory may show the next `length` of them,
    // so a reader copies them once, straight into their destination, and then passes them with
    // Advance. Null when fewer are left or the buffer keeps no such piece; the reader then reads them
    // with Read, which answers the shortage as it always does.
    virtual const std::uint8_t* Peek(std::int32_t /*length*/) { return nullptr; }
    // Passes `length` bytes that Peek has just shown.
    virtual void Advance(std::int32_t /*length*/) {}

    virtual ~IBuffer() = default;
};

}  // namespace Varnix::PF::Serializer
