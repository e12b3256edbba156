// CDR encoding of the engine's own sample types: little-endian CDR behind the 4-byte RTPS encapsulation
// header, each number aligned to its size counted from the end of the header.
//
// Every operation answers false once the buffer has no room for what it writes or holds less than what it
// reads; a failed step leaves the coder failed, and every later step answers false too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Varnix::Cdr {

class SerializeCdr {
public:
    // Writes into `size` bytes at `data`.
    SerializeCdr(std::uint8_t* data, std::uint32_t size);
    ~SerializeCdr();

    bool SerializeEncapsulation();
    bool Serialize(std::uint32_t value);
    // The length with the terminating NUL, the characters, the NUL.
    bool Serialize(const std::string& value);
    // Bytes written so far, header included.
    std::uint32_t Length() const;

private:
    struct Coder;
    std::unique_ptr<Coder> m_coder;
};

class DeserializeCdr {
public:
    // Reads `length` bytes at `data`.
    DeserializeCdr(const std::uint8_t* data, std::uint32_t length);
    ~DeserializeCdr();

    // Accepts plain CDR in either byte order; the later numbers are read in the order it names.
    bool DeserializeEncapsulation();
    bool Deserialize(std::uint32_t& value);
    // False also for a length of 0 or characters without their terminating NUL. `value` is changed only on
    // success.
    bool Deserialize(std::string& value);

private:
    struct Coder;
    std::unique_ptr<Coder> m_coder;
};

// Bytes that align `position` (counted from the end of the header) to a multiple of `alignment`.
constexpr std::uint32_t Padding(std::uint32_t position, std::uint32_t alignment) {
    return (alignment - position % alignment) % alignment;
}

}  // namespace Varnix::Cdr
