// Writes as the session must write to its controller: its default flow rate (50 Mbps, taken as whole bytes per
// microsecond) and packet length (1,024 bytes) make a token bucket that holds one packet and refills at 6 bytes
// per microsecond, and each packet is one TLS write that waits until the bucket holds its bytes. The bucket is
// kept as the time at which it is full again, apart from the session's own code, so that a fault in that code
// shows against this writer instead of being shared by it.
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
    using Clock = std::chrono::steady_clock;

    static std::chrono::nanoseconds RefillTime(std::uint32_t bytes) {
        return std::chrono::nanoseconds(bytes * 1000 / kBytesPerMicrosecond);
    }

    // The bucket holds `need` bytes once it lacks no more than the rest of a packet; taking them moves the time
    // at which it is full again on by their refill time, counted from the time they were due, so that a sleep
    // that ends late costs no rate.
    void WaitForTokens(std::uint32_t need) {
        const Clock::time_point due = std::max(Clock::now(), m_fullAt - RefillTime(kPacketBytes - need));
        std::this_thread::sleep_until(due);
        m_fullAt = std::max(m_fullAt, due) + RefillTime(need);
    }

    Clock::time_point m_fullAt;  // full from the start
};

}  // namespace Varnix::Bench
