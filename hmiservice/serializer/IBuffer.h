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
    virtual ~IBuffer() = default;
};

}  // namespace Varnix::PF::Serializer
