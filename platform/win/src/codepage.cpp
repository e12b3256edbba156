/*
 * Converts text between UTF-8 and code page 936 through iconv. Both directions share one loop and
 * differ only in the function that tells how many bytes to skip at a character that cannot be
 * converted. Such a character becomes one '?' and the rest is still converted, so bad input does
 * not fail the call.
 */
#include "zv/win/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace zv::win {
namespace {

// Length of one character in code page 936: two bytes for a lead byte followed by any byte.
size_t Cp936SequenceLength(std::string_view text, size_t pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    // A lead byte at the very end counts as one byte, so a skip by this length cannot pass the end
    // of the text.
    return (lead >= 0x81 && lead <= 0xFE && pos + 1 < text.size()) ? 2 : 1;
}

std::string Convert(const char* to, const char* from, std::string_view in,
                    size_t (*charLength)(std::string_view, size_t)) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no code page 936");
    std::string out;
    out.resize(in.size() * 2 + 16);
    size_t used = 0;
    size_t pos = 0;
    while (pos < in.size()) {
        char* src = const_cast<char*>(in.data() + pos);
        size_t srcLeft = in.size() - pos;
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // iconv moves its pointers and counts even when it stops early, so what it converted
        // before the stop is kept.
        used = out.size() - dstLeft;
        pos = in.size() - srcLeft;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {  // EILSEQ or EINVAL: one character that cannot be converted
            if (used == out.size()) out.resize(out.size() * 2);
            out[used++] = '?';
            pos += charLength(in, pos);
        }
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text, size_t pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    // 0xE4 >> 4 is 0xE, which means three bytes; a stray 0x80 fits no lead pattern and counts as
    // one.
    size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (pos + len > text.size()) return 1;
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
    return len;
}

std::string Utf8ToCp936(std::string_view utf8) { return Convert("CP936", "UTF-8", utf8, Utf8SequenceLength); }

std::string Cp936ToUtf8(std::string_view cp936) { return Convert("UTF-8", "CP936", cp936, Cp936SequenceLength); }

}  // namespace zv::win
