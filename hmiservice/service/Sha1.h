#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Varnix::PF::Service {

// SHA-1 (FIPS 180-4) over a byte stream; the digest comes back as 20 raw bytes. One context computes any
// number of digests one after another: Final returns the digest and starts the context afresh.
class Sha1 {
public:
    static constexpr std::size_t kBlockBytes = 64;
    static constexpr std::size_t kDigestBytes = 20;

    Sha1();
    ~Sha1();

    // Consumes the whole stream, compressing every full block at once.
    void Update(std::istream& input);
    // The digest of every byte fed since the last reset; resets the context.
    std::vector<std::uint8_t> Final();
    // The digest of `text` immediately followed by the decimal text of `number`.
    std::vector<std::uint8_t> DigestOfTextAndNumber(const std::string& text, std::int64_t number);

private:
    using Block = std::array<std::uint32_t, 16>;

    void Reset();
    // The 64 pending bytes as 16 big-endian words.
    Block LoadBlock() const;
    void Transform(const Block& words, std::uint64_t& blockCount);

    std::uint32_t m_h0 = 0;
    std::uint32_t m_h1 = 0;
    std::uint32_t m_h2 = 0;
    std::uint32_t m_h3 = 0;
    std::uint32_t m_h4 = 0;
    std::vector<std::uint8_t> m_digest;
    std::string m_pending;
    std::uint64_t m_blockCount = 0;
};

}  // namespace Varnix::PF::Service
