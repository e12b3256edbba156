/*
 * Converts between bytes and hexadecimal text. Hex walks the text pair by pair and lets Digit
 * reject bad characters, while ToHex and HexDigits share Format and differ only in digit case and
 * spacing.
 */
#include "testsupport/Hex.h"

#include <cctype>
#include <stdexcept>

namespace Varnix::Testing {
namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // The cast matters because tolower is undefined for negative char values other than EOF.
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

std::string Format(std::span<const std::uint8_t> bytes, const char* digits, bool spaced) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (spaced && !text.empty()) {
            text += ' ';
        }
        // The high half comes first: 0x1B gives digits 1 and 11, "1B" with the upper-case table.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace

std::vector<std::uint8_t> Hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        // Whitespace may stand only between pairs: "0A 1" ends up here, while "0 A" fails in Digit
        // on the space.
        if (i + 1 >= text.size()) {
            throw std::invalid_argument("odd number of hex digits");
        }
        bytes.push_back(static_cast<std::uint8_t>(Digit(text[i]) << 4 | Digit(text[i + 1])));
        i += 2;
    }
    return bytes;
}

std::string ToHex(std::span<const std::uint8_t> bytes) { return Format(bytes, "0123456789ABCDEF", true); }

std::string HexDigits(std::span<const std::uint8_t> bytes) { return Format(bytes, "0123456789abcdef", false); }

}  // namespace Varnix::Testing
