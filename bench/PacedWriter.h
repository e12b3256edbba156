// Writes as the session must write to its controller: its default flow rate (50 Mbps, taken as whole bytes per
// microsecond) and packet length (1,024 bytes) make a token bucket that holds one packet and refills at 6 bytes
// per microsecond, and each packet is one TLS write that waits until the bucket holds its bytes.
#pragma once

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace Varnix::Bench {

class PacedWriter {
public:
    static constexpr std::uint32_t kPacketBytes = 1024;
    static constexpr std::uint64_t kBytesPerMicrosecond = 50 * 1048576 / 8000000;

    // Writes all of `bytes`; false when a write fails.
    bool Write(SSL* ssl, const std::vector<char>& bytes) {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        for (std::uint32_t written = 0; written < length;) {
            const std::uint32_t packet = std::min(kPacketBytes, length - written);
            WaitForTokens(packet);
            const int result = SSL_write(ssl, bytes.data() + written, static_cast<int>(packet));
            if (result <= 0) {
                return false;
            }
            written += static_cast<std::uint32_t>(result);
        }
        return true;
    }

private:
    static std::int64_t NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void WaitForTokens(std::uint32_t need) {
        const std::int64_t now = NowNs();
        const auto elapsedUs = static_cast<std::uint64_t>(now - m_lastRefill) / 1000;
        m_lastRefill = now;
        const std::uint64_t available =
            std::min<std::uint64_t>(kPacketBytes, m_tokens + elapsedUs * kBytesPerMicrosecond);
        if (available >= need) {
            m_tokens = static_cast<std::uint32_t>(available - need);
            return;
        }
        const std::uint64_t waitUs = std::max<std::uint64_t>((need - available) / kBytesPerMicrosecond, 1);
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::microseconds(waitUs));
        m_lastRefill += static_cast<std::int64_t>(waitUs * 1000);
        m_tokens = 0;
    }

    std::uint32_t m_tokens = kPacketBytes;
    std::int64_t m_lastRefill = 0;
};

}  // namespace Varnix::Bench
