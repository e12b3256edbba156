// The controller's byte encoding of objects, from the simulator's side.
//
// No framing: little-endian numbers, a string is a u32 byte length and the bytes, a vector a u32 count and
// its elements, a map a u32 count and its pairs in key order, a fixed array its elements alone, a record
// its members in order. Members newer than the peer's project version are absent.
//
// WireWriter and WireReader are archives with the same call syntax, so one `Fields(archive, record)`
// function per record both writes and reads it and the two directions cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Varnix::ControllerSim {

// Bytes that do not form the expected object.
class WireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stream ended before the object did.
class StreamEnded : public WireError {
public:
    StreamEnded() : WireError("stream ended") {}
};

// Longest string or byte vector, and most elements of a container, that a reader accepts.
constexpr std::uint32_t kMaxWireLength = 64u << 20;
constexpr std::uint32_t kMaxWireCount = 1u << 20;

// Where a reader takes its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills `data` with exactly `size` bytes or throws (StreamEnded at the end of the stream).
    virtual void ReadExact(std::uint8_t* data, std::size_t size) = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const std::vector<std::uint8_t>& bytes) : mBytes(bytes) {}
    void ReadExact(std::uint8_t* data, std::size_t size) override;
    bool AtEnd() const { return mOffset == mBytes.size(); }

private:
    const std::vector<std::uint8_t>& mBytes;
    std::size_t mOffset = 0;
};

class WireWriter {
public:
    static constexpr bool kReading = false;

    explicit WireWriter(std::uint32_t version) : mVersion(version) {}
    std::uint32_t Version() const { return mVersion; }
    const std::vector<std::uint8_t>& Bytes() const { return mBytes; }

    void operator()(bool value) { Put(static_cast<std::uint8_t>(value ? 1 : 0), 1); }
    template <typename Number>
    requires std::is_integral_v<Number>
    void operator()(Number value) { Put(static_cast<std::uint64_t>(value), sizeof(Number)); }
    void operator()(const std::string& text);
    void operator()(const std::vector<std::uint8_t>& bytes);
    void operator()(const std::map<std::string, std::uint8_t>& map);
    template <std::size_t N>
    void operator()(const std::array<std::uint8_t, N>& array) {
        mBytes.insert(mBytes.end(), array.begin(), array.end());
    }
    template <typename Element>
    void operator()(const std::vector<Element>& elements) {
        Count(elements.size());
        for (const Element& element : elements) {
            (*this)(element);
        }
    }
    // A record: its members, as its Fields function lists them.
    template <typename Record>
    requires std::is_class_v<Record>
    void operator()(const Record& record) { Fields(*this, const_cast<Record&>(record)); }
    // A member that only peers of `since` or later know.
    template <typename Member>
    void Since(std::uint32_t since, Member& member) {
        if (since <= mVersion) {
            (*this)(member);
        }
    }

private:
    void Put(std::uint64_t value, std::size_t size);
    void Count(std::size_t count);

    std::uint32_t mVersion;
    std::vector<std::uint8_t> mBytes;
};

class WireReader {
public:
    static constexpr bool kReading = true;

    WireReader(ByteSource& source, std::uint32_t version) : mSource(source), mVersion(version) {}
    std::uint32_t Version() const { return mVersion; }
    // Every byte read so far, in order.
    const std::vector<std::uint8_t>& Consumed() const { return mConsumed; }

    void operator()(bool& value) { value = Take(1) != 0; }
    template <typename Number>
    requires std::is_integral_v<Number>
    void operator()(Number& value) { value = static_cast<Number>(Take(sizeof(Number))); }
    void operator()(std::string& text);
    void operator()(std::vector<std::uint8_t>& bytes);
    void operator()(std::map<std::string, std::uint8_t>& map);
    template <std::size_t N>
    void operator()(std::array<std::uint8_t, N>& array) {
        Read(array.data(), N);
    }
    template <typename Element>
    void operator()(std::vector<Element>& elements) {
        std::uint32_t count = Count();
        elements.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            (*this)(elements.emplace_back());
        }
    }
    template <typename Record>
    requires std::is_class_v<Record>
    void operator()(Record& record) { Fields(*this, record); }
    template <typename Member>
    void Since(std::uint32_t since, Member& member) {
        if (since <= mVersion) {
            (*this)(member);
        }
    }

private:
    std::uint64_t Take(std::size_t size);
    std::uint32_t Count();
    std::uint32_t Length();
    void Read(std::uint8_t* data, std::size_t size);

    ByteSource& mSource;
    std::uint32_t mVersion;
    std::vector<std::uint8_t> mConsumed;
};

}  // namespace Varnix::ControllerSim
