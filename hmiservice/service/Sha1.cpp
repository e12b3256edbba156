/*
 * Computes digests incrementally: input gathers in a buffer of up to 64 bytes, and each full block
 * is folded into five 32-bit state words. Finishing pads what is left, writes the words out
 * big-endian and restores the starting state. Between calls fewer than 64 bytes are pending, which
 * both reading and padding rely on.
 */
#include "Sha1.h"

#include <bit>
#include <sstream>

namespace Varnix::PF::Service {

namespace {

constexpr std::uint32_t kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

}  // namespace

Sha1::Sha1() : m_digest(kDigestBytes, 0) { Reset(); }

Sha1::~Sha1() = default;

void Sha1::Reset() {
    m_h0 = kInitial[0];
    m_h1 = kInitial[1];
    m_h2 = kInitial[2];
    m_h3 = kInitial[3];
    m_h4 = kInitial[4];
    m_pending.clear();
    m_blockCount = 0;
}

Sha1::Block Sha1::LoadBlock() const {
    Block words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto byte = [&](std::size_t k) {
            // Without the unsigned char step, a byte such as 0x80 would sign-extend where char is
            // signed and spoil the higher bits of the word.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(m_pending[4 * i + k]));
        };
        words[i] = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    }
    return words;
}

void Sha1::Transform(const Block& words, std::uint64_t& blockCount) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        w[t] = words[t];
    }
    for (int t = 16; t < 80; ++t) {
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    std::uint32_t a = m_h0, b = m_h1, c = m_h2, d = m_h3, e = m_h4;
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f;
        std::uint32_t k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Needs the old values, so it comes before the shift below, which runs from e back to a so
        // that nothing is overwritten unread.
        const std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    }
    m_h0 += a;
    m_h1 += b;
    m_h2 += c;
    m_h3 += d;
    m_h4 += e;
    ++blockCount;
}

void Sha1::Update(std::istream& input) {
    char piece[kBlockBytes];
    for (;;) {
        // Asks only for what completes the block: with 10 bytes pending it reads up to 54. A short
        // read means the stream has ended or failed.
        input.read(piece, static_cast<std::streamsize>(kBlockBytes - m_pending.size()));
        m_pending.append(piece, static_cast<std::size_t>(input.gcount()));
        if (m_pending.size() < kBlockBytes) {
            return;
        }
        Transform(LoadBlock(), m_blockCount);
        m_pending.clear();
    }
}

std::vector<std::uint8_t> Sha1::Final() {
    // Taken before padding, which changes both counts: one block and 3 pending bytes give 536
    // bits.
    const std::uint64_t bitCount = (m_blockCount * kBlockBytes + m_pending.size()) * 8;
    m_pending.push_back(static_cast<char>(0x80));
    const std::size_t used = m_pending.size();
    m_pending.resize(kBlockBytes, '\0');
    Block words = LoadBlock();
    // The length takes the last 8 bytes: 55 pending bytes plus the marker make 56 and fit, while
    // 56 make 57 and need a second block.
    if (used > 56) {
        Transform(words, m_blockCount);
        for (int i = 0; i < 14; ++i) {
            words[i] = 0;
        }
    }
    words[14] = static_cast<std::uint32_t>(bitCount >> 32);
    words[15] = static_cast<std::uint32_t>(bitCount);
    Transform(words, m_blockCount);

    const std::uint32_t h[5] = {m_h0, m_h1, m_h2, m_h3, m_h4};
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            m_digest[4 * i + k] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * k));
        }
    }
    Reset();
    return m_digest;
}

std::vector<std::uint8_t> Sha1::DigestOfTextAndNumber(const std::string& text, std::int64_t number) {
    // Bytes left from an earlier Update come first in this digest; "ab" and -5 add "ab-5".
    std::istringstream input(text + std::to_string(number));
    Update(input);
    return Final();
}

}  // namespace Varnix::PF::Service
