/*
 * Renders the stored bytes of one log value as text. ParseLogContent chooses the form: the raw
 * flag leads to a hexadecimal dump whatever the type, otherwise the content type decides how the
 * bytes are read. Null or too short input gives empty text rather than a read past the value. The
 * functions share no changeable state.
 */
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "LogContent.h"
#include "runtimelog/LogFormat.h"

namespace PF::Utils::LOG {

namespace {

constexpr std::size_t kHexBytesPerLine = 16;
// Three characters, a dash and two digits, for each of the 16 bytes.
constexpr std::size_t kHexPartWidth = 48;

// Reads a T from the value bytes; a value shorter than T renders empty.
template <typename T>
std::string TypedText(const char* bytes, unsigned int length) {
    if (bytes == nullptr || length < sizeof(T)) {
        return {};
    }
    T value;
    // Copied rather than read through a cast pointer, since the bytes may lie at an address not
    // aligned for T.
    std::memcpy(&value, bytes, sizeof(T));
    return StreamText(value);
}

std::string CharText(const char* bytes, unsigned int length) {
    return bytes == nullptr || length < 1 ? std::string() : std::string(1, bytes[0]);
}

// Ends one dump line: label, the hex part without its leading "-" and with blanks between groups of four bytes,
// the printable text.
void FormatHexLine(std::string& out, std::string& hex, std::string& text, long lineNumber) {
    hex.erase(0, 1);
    // With the first dash gone, byte k is followed by its separator at 3k + 2, so these are the
    // ones after the 4th, 8th and 12th byte.
    for (std::size_t pos : {11u, 23u, 35u}) {
        if (pos < hex.size()) {
            hex[pos] = ' ';
        }
    }
    out.append(ToHexText(lineNumber)).append("  ").append(hex).append("  ").append(text).append(1, '\n');
    hex.clear();
    text.clear();
}

}  // namespace

// 26 gives "1A", padded to "001A". In a dump the number counts lines, not bytes: label 0010 starts
// at byte 256.
std::string ToHexText(long n) {
    if (n <= 0) {
        return "0000";
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    for (unsigned long v = static_cast<unsigned long>(n); v != 0; v >>= 4) {
        digits.insert(digits.begin(), kDigits[v & 0xF]);
    }
    if (digits.size() < 4) {
        digits.insert(0, 4 - digits.size(), '0');
    }
    return digits;
}

std::string HexDumpContent(const unsigned char* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(1, '\n');
    // Room for every started line, to spare repeated growth: a line with a four-digit label takes
    // 72 characters of the 76 counted here.
    out.reserve(1 + (length / kHexBytesPerLine + 1) * (8 + kHexPartWidth + 4 + kHexBytesPerLine));
    std::string hex;
    std::string text;
    long lineNumber = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char byte = bytes[i];
        hex.append(1, '-').append(1, kDigits[byte >> 4]).append(1, kDigits[byte & 0xF]);
        text.append(1, std::isprint(byte) ? static_cast<char>(byte) : '.');
        if (text.size() == kHexBytesPerLine) {
            FormatHexLine(out, hex, text, lineNumber++);
        }
    }
    // A short last line is padded so that its text column lines up. With 20 bytes the second line
    // holds 4, and its 12 characters are filled up to 48.
    if (!text.empty()) {
        hex.resize(kHexPartWidth, ' ');
        FormatHexLine(out, hex, text, lineNumber);
    }
    return out;
}

std::string ParseLogContent(unsigned short flags, unsigned int type, const char* bytes, unsigned int length) {
    if ((flags & kRawBytesFlag) != 0) {
        // A null pointer counts as length 0, so the dump is then a single line feed.
        return HexDumpContent(reinterpret_cast<const unsigned char*>(bytes), bytes == nullptr ? 0 : length);
    }
    switch (type) {
        case kContentBytes:
            return bytes == nullptr ? std::string() : std::string(bytes, length);
        case kContentBool:
            // Only the first byte is looked at, and any nonzero value gives "1".
            return bytes == nullptr || length < 1 ? std::string() : std::string(bytes[0] != 0 ? "1" : "0");
        case kContentSignedChar:
        case kContentUnsignedChar:
        case kContentChar:
            return CharText(bytes, length);
        case kContentUInt16:
            return TypedText<std::uint16_t>(bytes, length);
        case kContentInt16:
            return TypedText<std::int16_t>(bytes, length);
        case kContentUInt32:
            return TypedText<std::uint32_t>(bytes, length);
        case kContentInt32:
            return TypedText<std::int32_t>(bytes, length);
        case kContentFloat:
            return TypedText<float>(bytes, length);
        case kContentUInt64:
            return TypedText<std::uint64_t>(bytes, length);
        case kContentInt64:
        case kContentInt64Alias:
            return TypedText<std::int64_t>(bytes, length);
        case kContentDouble:
            return TypedText<double>(bytes, length);
        default:
            return {};
    }
}

}  // namespace PF::Utils::LOG
