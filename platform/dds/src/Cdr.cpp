// The CDR coders on Fast CDR, which reports a buffer too short by exception.
#include "zvdds/Cdr.h"

#include <cstring>

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastcdr/exceptions/Exception.h>

namespace Varnix::Cdr {
namespace {

using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;

// Runs one coder step and turns Fast CDR's exception into false. The flag is sticky: after a
// failure every later step is skipped, so the result of the last call in a chain covers the whole
// chain.
template <class Step>
bool Guarded(bool& failed, Step step) {
    if (failed) {
        return false;
    }
    try {
        step();
    } catch (const eprosima::fastcdr::exception::Exception&) {
        failed = true;
    }
    return !failed;
}

}  // namespace

struct SerializeCdr::Coder {
    Coder(std::uint8_t* data, std::uint32_t size)
        : buffer(reinterpret_cast<char*>(data), size), cdr(buffer, Cdr::LITTLE_ENDIANNESS, Cdr::DDS_CDR) {}
    // Declared before cdr, which is constructed on it. It wraps the caller's memory without owning
    // it, so that memory must outlive the coder.
    FastBuffer buffer;
    Cdr cdr;
    bool failed = false;
};

// Alignment padding is left as it was by the coder: the buffer starts zeroed so that no stale byte is sent.
SerializeCdr::SerializeCdr(std::uint8_t* data, std::uint32_t size) : m_coder(std::make_unique<Coder>(data, size)) {
    std::memset(data, 0, size);
}
SerializeCdr::~SerializeCdr() = default;

bool SerializeCdr::SerializeEncapsulation() {
    return Guarded(m_coder->failed, [&] { m_coder->cdr.serialize_encapsulation(); });
}

bool SerializeCdr::Serialize(std::uint32_t value) {
    return Guarded(m_coder->failed, [&] { m_coder->cdr.serialize(value); });
}

bool SerializeCdr::Serialize(const std::string& value) {
    return Guarded(m_coder->failed, [&] { m_coder->cdr.serialize(value); });
}

// Counts from the start of the buffer, encapsulation header included: the 4-byte header and one
// uint32 give 8.
std::uint32_t SerializeCdr::Length() const {
    return static_cast<std::uint32_t>(m_coder->cdr.getSerializedDataLength());
}

struct DeserializeCdr::Coder {
    Coder(const std::uint8_t* data, std::uint32_t length)
        : buffer(reinterpret_cast<char*>(const_cast<std::uint8_t*>(data)), length),
          cdr(buffer, Cdr::LITTLE_ENDIANNESS, Cdr::DDS_CDR) {}
    FastBuffer buffer;
    Cdr cdr;
    bool failed = false;
};

DeserializeCdr::DeserializeCdr(const std::uint8_t* data, std::uint32_t length)
    : m_coder(std::make_unique<Coder>(data, length)) {}
DeserializeCdr::~DeserializeCdr() = default;

bool DeserializeCdr::DeserializeEncapsulation() {
    return Guarded(m_coder->failed, [&] { m_coder->cdr.read_encapsulation(); });
}

bool DeserializeCdr::Deserialize(std::uint32_t& value) {
    return Guarded(m_coder->failed, [&] { m_coder->cdr.deserialize(value); });
}

// Reads the length prefix, which counts the terminator, then the characters: "abc" arrives as
// length 4 and four bytes, of which three are kept. On failure value is left unchanged.
bool DeserializeCdr::Deserialize(std::string& value) {
    std::uint32_t length = 0;
    if (!Deserialize(length)) {
        return false;
    }
    const char* start = m_coder->cdr.getCurrentPosition();
    const std::size_t left =
        m_coder->buffer.getBufferSize() - static_cast<std::size_t>(start - m_coder->buffer.getBuffer());
    // The order matters: zero is refused before length - 1 could wrap, and the bound is checked
    // before the last byte is read. An empty string therefore has length 1, its terminator alone.
    if (length == 0 || length > left || start[length - 1] != '\0') {
        m_coder->failed = true;
        return false;
    }
    // Skips the terminator too, so that the next read starts after it; start still points at the
    // first character.
    m_coder->cdr.jump(length);
    value.assign(start, length - 1);
    return true;
}

}  // namespace Varnix::Cdr
