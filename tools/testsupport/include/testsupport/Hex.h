// Bytes written as hexadecimal text in tests, and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Varnix::Testing {

// The bytes of pairs of hex digits, "0A 1b ff"; whitespace between pairs is skipped. Throws
// std::invalid_argument on anything else.
std::vector<std::uint8_t> Hex(std::string_view text);

// "0A 1B FF": upper-case pairs, one space apart, as failure messages show bytes.
std::string ToHex(std::span<const std::uint8_t> bytes);

// "0a1bff": lower-case digits without separators, as digests and fingerprints are written.
std::string HexDigits(std::span<const std::uint8_t> bytes);

}  // namespace Varnix::Testing
