/*
 * Prepares the password digest for the access handshake and picks single text values out of
 * replies by plain scanning, without a JSON parser.
 */
#include "LoginDigest.h"

#include <openssl/sha.h>

namespace Varnix::PF::External {

namespace {

constexpr std::size_t kDigestBytesUsed = 10;

}  // namespace

std::string Sha256Hex(const std::string& password) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * kDigestBytesUsed);
    for (std::size_t i = 0; i < kDigestBytesUsed; ++i) {
        // High half first: byte 0xAF gives "a", then "f".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

std::string FindJsonStringValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find('"' + key + '"');
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t colon = text.find(':', at);
    // A failed search hands npos on to the next step, so the one check on close covers a missing
    // colon and either missing quote.
    const std::size_t open = colon == std::string::npos ? colon : text.find('"', colon);
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) {
        return {};
    }
    // In "v": "1.2" the quotes stand at 5 and 9, so 3 characters from 6 are taken: 1.2.
    return text.substr(open + 1, close - open - 1);
}

}  // namespace Varnix::PF::External
