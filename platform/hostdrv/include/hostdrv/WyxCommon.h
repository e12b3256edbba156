// The host framework's text helpers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wyxcommon {

// Copies at most size - 1 characters of `source` and terminates `destination`; returns `destination`.
// A null pointer or a size of 0 copies nothing.
char* Safe_StrNCopy(char* destination, const char* source, std::size_t size);

// Writes the bytes as upper-case hex pairs separated by blanks into `text`, as many as fit into *size
// characters with the terminator; *size becomes the text's length. 0, or -1 for a null pointer.
std::int32_t HexDumpBuf(const unsigned char* bytes, std::int32_t count, char* text, std::int32_t* size);

}  // namespace wyxcommon
