/*
 * Encodes and decodes the little-endian wire format: integers of a fixed size, and strings, byte
 * vectors and maps behind a four-byte count. WireWriter appends to mBytes, while WireReader pulls
 * through a source's ReadExact and keeps a copy of what it consumed. Counts and lengths from the
 * wire are checked against their limits before a container is sized or filled by them.
 */
#include "controller_sim/Wire.h"

#include <cstring>

namespace Varnix::ControllerSim {

void MemorySource::ReadExact(std::uint8_t* data, std::size_t size) {
    // Comparing with what is left avoids the overflow that mOffset + size could have; a refused
    // read leaves the offset where it was.
    if (mBytes.size() - mOffset < size) {
        throw StreamEnded();
    }
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (size == 0) {
        return;
    }
    std::memcpy(data, mBytes.data() + mOffset, size);
    mOffset += size;
}

void WireWriter::Put(std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        mBytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void WireWriter::Count(std::size_t count) {
    if (count > UINT32_MAX) {
        throw WireError("container too large for its count field");
    }
    Put(count, 4);
}

void WireWriter::operator()(const std::string& text) {
    Count(text.size());
    mBytes.insert(mBytes.end(), text.begin(), text.end());
}

void WireWriter::operator()(const std::vector<std::uint8_t>& bytes) {
    Count(bytes.size());
    mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
}

void WireWriter::operator()(const std::map<std::string, std::uint8_t>& map) {
    Count(map.size());
    for (const auto& [key, value] : map) {
        (*this)(key);
        (*this)(value);
    }
}

void WireReader::Read(std::uint8_t* data, std::size_t size) {
    mSource.ReadExact(data, size);
    // Reached only when ReadExact did not throw, so a failed read adds nothing to the record.
    mConsumed.insert(mConsumed.end(), data, data + size);
}

// size must be at most 8, the room in the local buffer. The lowest byte comes first: 0x34 0x12
// gives 0x34 | 0x12 << 8 = 0x1234.
std::uint64_t WireReader::Take(std::size_t size) {
    std::uint8_t bytes[8];
    Read(bytes, size);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

std::uint32_t WireReader::Count() {
    auto count = static_cast<std::uint32_t>(Take(4));
    if (count > kMaxWireCount) {
        throw WireError("element count " + std::to_string(count) + " over the limit");
    }
    return count;
}

std::uint32_t WireReader::Length() {
    auto length = static_cast<std::uint32_t>(Take(4));
    if (length > kMaxWireLength) {
        throw WireError("length " + std::to_string(length) + " over the limit");
    }
    return length;
}

void WireReader::operator()(std::string& text) {
    text.resize(Length());
    Read(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
}

void WireReader::operator()(std::vector<std::uint8_t>& bytes) {
    bytes.resize(Length());
    Read(bytes.data(), bytes.size());
}

void WireReader::operator()(std::map<std::string, std::uint8_t>& map) {
    std::uint32_t count = Count();
    map.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::uint8_t value = 0;
        (*this)(key);
        (*this)(value);
        // When a key comes twice, emplace keeps the first value.
        map.emplace(std::move(key), value);
    }
}

}  // namespace Varnix::ControllerSim
