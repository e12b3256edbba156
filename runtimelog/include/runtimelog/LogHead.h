// The 32-byte head of one log record: handed to the line formatters and the head of every stored record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PF::Utils::LOG {

struct LogHead {
    std::uint16_t flags = 0;        // bits 0-2 level, bit 3 raw-bytes flag
    std::uint16_t programLen = 0;   // stored records: bytes of the program name
    std::uint16_t functionLen = 0;  // stored records: bytes of the function name
    std::uint16_t textLen = 0;      // stored records: bytes of the message text
    std::uint32_t contentLen = 0;   // bytes of the value
    std::uint32_t contentType = 0;  // how stored value bytes are read
    std::uint32_t threadId = 0;
    std::uint32_t reserved = 0;
    std::uint64_t timeUs = 0;  // microseconds since 1970-01-01 00:00 UTC
};
static_assert(sizeof(LogHead) == 32, "stored records begin with a 32-byte head");
static_assert(offsetof(LogHead, contentLen) == 8 && offsetof(LogHead, threadId) == 16 &&
              offsetof(LogHead, timeUs) == 24);

inline constexpr std::uint16_t kLogLevelBits = 0x7;
inline constexpr std::uint16_t kRawBytesFlag = 0x8;

// How ParseLogContent reads typed value bytes.
enum LogContentType : std::uint32_t {
    kContentBytes = 0,
    kContentBool = 1,
    kContentSignedChar = 2,
    kContentUnsignedChar = 3,
    kContentChar = 4,
    kContentUInt16 = 5,
    kContentInt16 = 6,
    kContentUInt32 = 7,
    kContentInt32 = 8,
    kContentFloat = 9,
    kContentUInt64 = 10,
    kContentInt64 = 11,
    kContentDouble = 12,
    kContentInt64Alias = 13,
    kContentTypeCount = 14,
};

}  // namespace PF::Utils::LOG
