#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "serializer/IBuffer.h"
#include "common/ResultCode.h"

using SSL = struct ssl_st;

namespace Varnix::PF::Service {

// Byte channel over one TLS session on a TCP socket. Read fills exactly the asked length or fails
// with a classified result code; Write sends every byte, paced by a token bucket once SetFlowRate
// has given a rate. Users serialise their reads and writes; only DisConnect may come from another
// thread, to wake a blocked read.
//
// Reads are served from a buffer that takes whole TLS records, so the many small fields of a reply
// cost one TLS read per record rather than one per field; pieces at least as long as the buffer go
// straight into the caller's memory.
class L4Connector : public Serializer::IBuffer {
public:
    static constexpr std::int32_t kMaxRecvLength = 100 * 1048576;
    // The largest plaintext of one TLS record.
    static constexpr std::int32_t kReadBuffer = 16384;

    L4Connector();
    ~L4Connector() override;

    L4Connector(const L4Connector&) = delete;
    L4Connector& operator=(const L4Connector&) = delete;

    std::int64_t Read(void* destination, std::int32_t length) override;
    std::int64_t Write(const void* source, std::int32_t length) override;
    // Shows bytes already taken from the connection; never waits for more.
    const std::uint8_t* Peek(std::int32_t length) override;
    void Advance(std::int32_t length) override;

    virtual std::int32_t& GetSocketField();
    // Shuts the receive side of the socket and refuses further reads and writes; the socket stays
    // open until destruction. Before the socket is made, the connect that makes it fails.
    virtual void DisConnect();
    virtual std::uint32_t& GetStateField();
    // Paces later writes at `mbps` (at least 8) in chunks of `packetLength`; 0 in either leaves
    // the pacing as it was.
    virtual void SetFlowRate(std::uint16_t packetLength, std::uint16_t mbps);

    // Starts the one deadline of an exchange: every later read and write waits only for what is left
    // of `timeout`, and fails as a receive time-out once it has passed. Zero waits as the socket's
    // receive time-out says.
    void BeginExchange(std::chrono::milliseconds timeout);

    ResultCode SendInRate(std::int32_t& written, const void* source, std::int32_t length);
    ResultCode SendNormal(std::int32_t& written, const void* source, std::int32_t length);
    void WaitForSendTokens(std::uint32_t need);

protected:
    // Keeps the socket the connect made, unless DisConnect came first: false then.
    bool TakeSocket(std::int32_t socket);

    std::atomic<bool> m_closed{false};
    // Written once, by the connect under m_socketMutex, which DisConnect on another thread takes to read it.
    std::int32_t m_socket = -1;
    SSL* m_ssl = nullptr;

private:
    ResultCode SendFailed(bool paced, int writeResult);
    // Read's way for all that the buffer does not hold: the refusals, and the pieces that need the connection.
    std::int64_t ReadThroughConnection(void* destination, std::int32_t length);
    // Moves up to `length` buffered bytes to `destination`; the number moved. Inline, with TraceReceived: the
    // reads of a reply's fields take them.
    inline std::int32_t TakeBuffered(std::uint8_t* destination, std::int32_t length);
    inline void TraceReceived(std::int32_t length) const;
    // The connector as its log lines name it.
    std::string Name() const;

    std::uint32_t m_state = 1;
    std::mutex m_mutex;
    std::mutex m_socketMutex;
    std::uint16_t m_packetLength = 0;
    std::uint64_t m_rate = 0;  // bytes per microsecond; 0: no pacing
    std::uint32_t m_tokens = 0;
    std::int64_t m_lastRefill = 0;
    std::unique_ptr<std::uint8_t[]> m_readBuffer;
    std::int32_t m_readBegin = 0;
    std::int32_t m_readEnd = 0;
};

}  // namespace Varnix::PF::Service
