#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "serializer/IBuffer.h"
#include "common/ResultCode.h"

using SSL = struct ssl_st;

namespace Varnix::PF::Service {

// Byte channel over one TLS session on a TCP socket. Read fills exactly the asked length or fails
// with a classified result code; Write sends every byte, paced by a token bucket once SetFlowRate
// has given a rate. Users serialise their reads and writes; only DisConnect may come from another
// thread, to wake a blocked read.
class L4Connector : public Serializer::IBuffer {
public:
    static constexpr std::int32_t kMaxRecvLength = 100 * 1048576;

    L4Connector();
    ~L4Connector() override;

    L4Connector(const L4Connector&) = delete;
    L4Connector& operator=(const L4Connector&) = delete;

    std::int64_t Read(void* destination, std::int32_t length) override;
    std::int64_t Write(const void* source, std::int32_t length) override;

    virtual std::int32_t& GetSocketField();
    // Shuts the receive side of the socket and refuses further reads and writes; the socket stays
    // open until destruction.
    virtual void DisConnect();
    virtual std::uint32_t& GetStateField();
    // Paces later writes at `mbps` (at least 8) in chunks of `packetLength`; 0 in either leaves
    // the pacing as it was.
    virtual void SetFlowRate(std::uint16_t packetLength, std::uint16_t mbps);

    ResultCode SendInRate(std::int32_t& written, const void* source, std::int32_t length);
    ResultCode SendNormal(std::int32_t& written, const void* source, std::int32_t length);
    void WaitForSendTokens(std::uint32_t need);

protected:
    std::atomic<bool> m_closed{false};
    std::int32_t m_socket = -1;
    SSL* m_ssl = nullptr;

private:
    ResultCode SendFailed(bool paced, int writeResult);

    std::uint32_t m_state = 1;
    std::mutex m_mutex;
    std::uint16_t m_packetLength = 0;
    std::uint64_t m_rate = 0;  // bytes per microsecond; 0: no pacing
    std::uint32_t m_tokens = 0;
    std::int64_t m_lastRefill = 0;
};

}  // namespace Varnix::PF::Service
