// Hexadecimal dump of raw log values.
#pragma once

#include <cstddef>
#include <string>

namespace PF::Utils::LOG {

// Upper-case hexadecimal digits of n, at least four; n of 0 or less gives "0000".
std::string ToHexText(long n);

// A line feed, then one line per 16 bytes: label, hex part in groups of four bytes, printable text.
std::string HexDumpContent(const unsigned char* bytes, std::size_t length);

}  // namespace PF::Utils::LOG
