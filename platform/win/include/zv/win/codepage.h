// Conversions between the UTF-8 texts the code works with and code page 936,
// the encoding of the installer's files (install log, manifests, profiles).
#pragma once

#include <string>
#include <string_view>

namespace zv::win {

// UTF-8 to code page 936. Invalid input and characters the code page lacks become '?'.
std::string Utf8ToCp936(std::string_view utf8);

// Code page 936 to UTF-8. Bytes that form no character become '?'.
std::string Cp936ToUtf8(std::string_view cp936);

// Byte length of a UTF-8 sequence starting at text[pos] (1 for an invalid lead or cut sequence).
size_t Utf8SequenceLength(std::string_view text, size_t pos);

}  // namespace zv::win
