#pragma once
// Compact JSON text of numbers, truth values and strings, written straight into a string: the same characters
// the JSON library's compact dump writes for them, without building a JSON value first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Varnix::PF::Serializer::JsonText {

// Most characters a number takes.
inline constexpr std::size_t kNumberLength = 32;

void AppendUnsigned(std::string& out, std::uint64_t value);
void AppendSigned(std::string& out, std::int64_t value);
// The shortest text that reads back as the same double; an integral value ends in ".0", NaN and the
// infinities are written as null.
void AppendDouble(std::string& out, double value);
void AppendBool(std::string& out, bool value);

// The length of the JSON string of `text` (quotes and escapes included), or none when `text` is not UTF-8.
std::optional<std::size_t> StringLength(std::string_view text);
// Appends the JSON string of `text`, which StringLength has found to be UTF-8: quotation mark, backslash and
// the control characters escaped, every other byte as it is.
void AppendString(std::string& out, std::string_view text);

}  // namespace Varnix::PF::Serializer::JsonText
