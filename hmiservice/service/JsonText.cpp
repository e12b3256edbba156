#include "JsonText.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace Varnix::PF::Serializer::JsonText {

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0 when none does there.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const auto inRange = [&](std::size_t k, std::uint8_t low, std::uint8_t high) {
        return k < text.size() && byte(k) >= low && byte(k) <= high;
    };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return inRange(i + 1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0 needs A0 or more) and no surrogates (ED allows at most 9F).
        const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        return inRange(i + 1, low, high) && inRange(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // Nothing overlong (F0 needs 90 or more) and nothing past U+10FFFF (F4 allows at most 8F).
        const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
        const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(i + 1, low, high) && inRange(i + 2, 0x80, 0xBF) && inRange(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The escape of an ASCII character in a JSON string, or null when it stands for itself.
const char* EscapeOf(char c) {
    switch (c) {
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        default:
            return nullptr;
    }
}

// Control characters without a short escape are written as \u00 and two lowercase hexadecimal digits.
constexpr std::size_t kHexEscapeLength = 6;

bool IsControl(char c) { return static_cast<std::uint8_t>(c) < 0x20; }

}  // namespace

void AppendUnsigned(std::string& out, std::uint64_t value) {
    char digits[kNumberLength];
    out.append(digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
}

void AppendSigned(std::string& out, std::int64_t value) {
    char digits[kNumberLength];
    out.append(digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
}

void AppendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // The JSON library's own shortest form, so the text is the one its dump writes.
    char digits[64];
    out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof(digits), value));
}

void AppendBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

std::optional<std::size_t> StringLength(std::string_view text) {
    std::size_t length = 2;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t sequence = SequenceLength(text, i);
        if (sequence == 0) {
            return std::nullopt;
        }
        if (sequence > 1) {
            length += sequence;
        } else if (const char* escape = EscapeOf(text[i])) {
            length += std::char_traits<char>::length(escape);
        } else {
            length += IsControl(text[i]) ? kHexEscapeLength : 1;
        }
        i += sequence;
    }
    return length;
}

void AppendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;  // start of the bytes not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* escape = EscapeOf(c);
        if (escape == nullptr && !IsControl(c)) {
            continue;
        }
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        if (escape != nullptr) {
            out.append(escape);
        } else {
            const auto byte = static_cast<std::uint8_t>(c);
            const char hex[kHexEscapeLength] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
            out.append(hex, sizeof(hex));
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out.push_back('"');
}

}  // namespace Varnix::PF::Serializer::JsonText
