/*
 * Carries bytes over an established TLS session, turning OpenSSL and errno failures into the
 * program's own result codes. Reads are answered from a record-sized buffer when it already holds
 * enough, and otherwise loop on SSL_read until the full length is there. Writes loop on SSL_write,
 * either directly or in chunks that first wait for tokens once a rate is set. A closed flag, set
 * under the socket mutex, makes later calls fail and lets another thread wake a blocked read. The
 * read buffer and the token state have no lock, so callers must serialise their reads and writes.
 */
#include "L4Connector.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "net/Socket.h"
#include "net/SocketBio.h"
#include "common/LogStatement.h"
#include "common/SteadyClock.h"

namespace Varnix::PF::Service {

namespace {

// A failed send is logged under the routine that made it.
#define ZV_SEND_LOG(paced, text)                                                     \
    do {                                                                             \
        if (paced) {                                                                 \
            ZV_LOG(Error, "Varnix::PF::Service::L4Connector::SendInRate", "", text); \
        } else {                                                                     \
            ZV_LOG(Error, "Varnix::PF::Service::L4Connector::SendNormal", "", text); \
        }                                                                            \
    } while (false)

// Counted over one whole read and not reset by progress, so a stream of signals cannot keep the
// loop going without end.
constexpr int kMaxInterruptions = 150;

// The peer ended the stream: an orderly close-notify, or the TCP stream ended without one.
bool PeerClosed(SSL* ssl, int result) {
    // SSL_get_error looks at this thread's error queue as well as the result, so no other OpenSSL
    // call may come between the failed SSL_read and this one.
    const int kind = SSL_get_error(ssl, result);
    if (kind == SSL_ERROR_ZERO_RETURN) {
        return true;
    }
    // The entry is peeked at, not removed, so that OldestSslError can still log it when the
    // failure turns out to be something else.
    return kind == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

std::string OldestSslError() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

}  // namespace

L4Connector::L4Connector() = default;

// The session is freed before its socket is closed, as it still refers to that socket. DisConnect
// takes m_socketMutex, so holding m_mutex here does not block it. m_socket keeps its number after
// the close, which lets the last log line still name the connector.
L4Connector::~L4Connector() {
    std::lock_guard<std::mutex> lock(m_mutex);
    DisConnect();
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_socket >= 0) {
        Platform::Net::CloseSocket(m_socket);
    }
    ZV_LOG(Info, "Varnix::PF::Service::L4Connector::~L4Connector", "", Name() + " has been close.");
}

std::int32_t& L4Connector::GetSocketField() { return m_socket; }

std::uint32_t& L4Connector::GetStateField() { return m_state; }

void L4Connector::DisConnect() {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // Closed also before the socket is there: a connect under way then refuses the socket it makes.
    if (m_closed.exchange(true) || m_socket < 0) {
        return;
    }
    Platform::Net::ShutdownReceive(m_socket);
    ZV_LOG(Info, "Varnix::PF::Service::L4Connector::DisConnect", "", Name() + " has been shutdown.");
}

// Shares its mutex with DisConnect, so one of the two sees the other: either DisConnect finds the
// socket and shuts it, or this finds the flag set and returns false. The socket is stored even
// then, which leaves the destructor to close it.
bool L4Connector::TakeSocket(std::int32_t socket) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_socket = socket;
    return !m_closed.load();
}

std::string L4Connector::Name() const { return "L4Connector " + std::to_string(m_socket); }

// The deadline is a fixed point in time, not a span per call, so many small reads share one
// allowance. m_ssl must already be set.
void L4Connector::BeginExchange(std::chrono::milliseconds timeout) {
    Platform::Net::Deadline deadline;
    if (timeout.count() > 0) {
        deadline = std::chrono::steady_clock::now() + timeout;
    }
    Platform::Net::SetDeadline(m_ssl, deadline);
}

// May move fewer bytes than asked, or none. Before the first fill both positions are 0, so the
// missing buffer is not touched.
inline std::int32_t L4Connector::TakeBuffered(std::uint8_t* destination, std::int32_t length) {
    const std::int32_t taken = std::min(length, m_readEnd - m_readBegin);
    if (taken > 0) {
        std::memcpy(destination, m_readBuffer.get() + m_readBegin, static_cast<std::size_t>(taken));
        m_readBegin += taken;
    }
    return taken;
}

// The pointer stays good only until a later read refills the buffer. Null means that the bytes
// must be fetched with Read instead, and nothing is consumed either way.
const std::uint8_t* L4Connector::Peek(std::int32_t length) {
    if (m_socket < 0 || m_closed.load() || length < 1 || length > m_readEnd - m_readBegin) {
        return nullptr;
    }
    return m_readBuffer.get() + m_readBegin;
}

// The length must be one that Peek has just granted; it is not checked here.
void L4Connector::Advance(std::int32_t length) {
    m_readBegin += length;
    TraceReceived(length);
}

// Returns the full length or a result code, never a partial count. Bytes copied before a failure
// are already gone from the stream, so the same read cannot simply be repeated.
std::int64_t L4Connector::ReadThroughConnection(void* destination, std::int32_t length) {
    if (m_socket < 0 || m_closed.load()) {
        return ZV_RESULT_CODE(ERR, SER, SocketClosed, SER_L4Connector_CPP);
    }
    if (length < 1 || length > kMaxRecvLength) {
        ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "",
               Name() + " input recv length " + std::to_string(length) + " is illegal!");
        return ZV_RESULT_CODE(ERR, SER, FalseRecv, SER_L4Connector_CPP);
    }
    auto* bytes = static_cast<std::uint8_t*>(destination);
    // Whatever is buffered goes first to keep the stream in order. If more is still needed the
    // buffer is now empty, so the loop can read past it or overwrite it without losing bytes.
    std::int32_t done = TakeBuffered(bytes, length);
    int interruptions = 0;
    while (done < length) {
        // A piece at least as long as the buffer goes straight to the caller; shorter ones take a whole
        // record into the buffer.
        const bool direct = length - done >= kReadBuffer;
        if (!direct && !m_readBuffer) {
            m_readBuffer = std::make_unique<std::uint8_t[]>(kReadBuffer);
        }
        // Both error sources are cleared, since a leftover from an earlier call would be taken for
        // the cause of this one.
        ERR_clear_error();
        errno = 0;
        const int result =
            direct ? SSL_read(m_ssl, bytes + done, length - done) : SSL_read(m_ssl, m_readBuffer.get(), kReadBuffer);
        if (result > 0) {
            if (direct) {
                done += result;
            } else {
                // One fill may bring less than is missing, in which case the loop comes round
                // again. With 100 bytes missing and 60 read, 60 are moved and the next pass asks
                // for the other 40.
                m_readBegin = 0;
                m_readEnd = result;
                done += TakeBuffered(bytes + done, length - done);
            }
            continue;
        }
        // Saved at once, because the logging and OpenSSL calls below may change errno.
        const int error = errno;
        if (result == 0 || (error == 0 && PeerClosed(m_ssl, result))) {
            ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "", Name() + " recv length == 0!");
            return ZV_RESULT_CODE(ERR, SER, SocketClosed, SER_L4Connector_CPP);
        }
        ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "", Name() + " recv fail!");
        ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "",
               "Error code:" + std::to_string(error) + " , message:" + std::strerror(error));
        // The saved errno picks the result: lost connections count as closed, a passed wait as a
        // time-out. Zero means the failure came from the TLS layer, whose own error is logged
        // instead.
        switch (error) {
            case ECONNRESET:
            case ETIMEDOUT:
            case EHOSTUNREACH:
            case ENOTCONN:
            case EINVAL:
                ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "", "Socket keepalive error!");
                return ZV_RESULT_CODE(ERR, SER, SocketClosed, SER_L4Connector_CPP);
            case EWOULDBLOCK:  // the receive time-out or the exchange's deadline passed
                ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "", Name() + " recv time out!");
                return ZV_RESULT_CODE(ERR, SER, RecvTimeout, SER_L4Connector_CPP);
            case EINTR:
                ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "",
                       Name() + " recv Interrupted system call, restart recv data!");
                if (++interruptions >= kMaxInterruptions) {
                    ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "",
                           "Interrupted system call 3 times, recv error!");
                    return ZV_RESULT_CODE(ERR, SER, RecvTimeout, SER_L4Connector_CPP);
                }
                continue;
            case 0: {
                const int kind = SSL_get_error(m_ssl, result);
                ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "",
                       "SSL errormsg:" + std::to_string(kind) + ", message: " + OldestSslError());
                return ZV_RESULT_CODE(ERR, SER, FalseRecv, SER_L4Connector_CPP);
            }
            default:
                ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Read", "", Name() + " recv error!");
                return ZV_RESULT_CODE(ERR, SER, FalseRecv, SER_L4Connector_CPP);
        }
    }
    TraceReceived(done);
    return done;
}

std::int64_t L4Connector::Write(const void* source, std::int32_t length) {
    if (m_socket < 0 || m_closed.load()) {
        return ZV_RESULT_CODE(ERR, SER, SocketClosed, SER_L4Connector_CPP);
    }
    std::int32_t written = 0;
    // Pacing needs both values; a rate without a packet length would give chunks of no bytes.
    const ResultCode code = (m_rate != 0 && m_packetLength != 0) ? SendInRate(written, source, length)
                                                                 : SendNormal(written, source, length);
    if (code < 0) {
        ZV_LOG(Error, "Varnix::PF::Service::L4Connector::Write", "",
               Name() + " send " + std::to_string(length) + " data fail!");
        return code;
    }
    ZV_LOG(Trace, "Varnix::PF::Service::L4Connector::Write", "",
           Name() + " send " + std::to_string(written) + " data.");
    return written;
}

// Must be called straight after the failed SSL_write, while errno and the error queue still
// describe it. The cause goes only to the log; the result is FalseSend in each case.
ResultCode L4Connector::SendFailed(bool paced, int writeResult) {
    const int error = errno;
    ZV_SEND_LOG(paced, Name() + " send fail!");
    ZV_SEND_LOG(paced, "Error code:" + std::to_string(error) + " , message:" + std::strerror(error));
    if (error == 0) {
        ZV_SEND_LOG(paced, "SSL errormsg: " + std::to_string(SSL_get_error(m_ssl, writeResult)));
    }
    return ZV_RESULT_CODE(ERR, SER, FalseSend, SER_L4Connector_CPP);
}

namespace {

// Transfer rate of `length` bytes sent in `elapsedUs` microseconds, in Mbps as the log shows it.
float Mbps(std::int32_t length, std::int64_t elapsedUs) {
    // A megabit is 1024 * 1024 bits here: 1048576 bytes in 1000000 microseconds give 8.
    return static_cast<float>(static_cast<double>(length) * 8 * 1000 * 1000 /
                              (static_cast<double>(elapsedUs) * 1024 * 1024));
}

std::string FloatText(float value) {
    std::ostringstream text;
    // The stream drops trailing zeros, so 8 is shown as "8" where std::to_string would give
    // "8.000000".
    text << value;
    return text.str();
}

}  // namespace

ResultCode L4Connector::SendNormal(std::int32_t& written, const void* source, std::int32_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    const std::int64_t start = Utility::SteadyNowNs();
    while (written < length) {
        ERR_clear_error();
        errno = 0;
        const int result = SSL_write(m_ssl, bytes + written, length - written);
        if (result <= 0) {
            return SendFailed(false, result);
        }
        // SSL_write may accept only part, so the next pass starts behind the bytes already taken.
        // A length of 0 skips the loop and succeeds.
        written += result;
    }
    const std::int64_t elapsedUs = (Utility::SteadyNowNs() - start) / 1000;
    if (length > 1024) {
        ZV_LOG(Info, "Varnix::PF::Service::L4Connector::SendNormal", "",
               "Send " + std::to_string(length) + " data cost " + std::to_string(elapsedUs) + " microseconds rate " +
                   FloatText(Mbps(length, elapsedUs)) + " Mbps");
    }
    return ZV_RESULT_CODE(SUCCESS, SER, OK, SER_L4Connector_CPP);
}

ResultCode L4Connector::SendInRate(std::int32_t& written, const void* source, std::int32_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    const std::int64_t start = Utility::SteadyNowNs();
    while (written < length) {
        // With a packet length of 1400, 3000 bytes go as 1400, 1400 and 200. A chunk never exceeds
        // the bucket's capacity, which WaitForSendTokens relies on.
        const std::int32_t chunk = std::min<std::int32_t>(m_packetLength, length - written);
        WaitForSendTokens(static_cast<std::uint32_t>(chunk));
        ERR_clear_error();
        errno = 0;
        const int result = SSL_write(m_ssl, bytes + written, chunk);
        if (result <= 0) {
            return SendFailed(true, result);
        }
        written += result;
    }
    const std::int64_t elapsedUs = (Utility::SteadyNowNs() - start) / 1000;
    if (length > m_packetLength) {
        ZV_LOG(Info, "Varnix::PF::Service::L4Connector::SendInRate", "",
               "Send " + std::to_string(length) + " data cost " + std::to_string(elapsedUs) + " microseconds " +
                   FloatText(Mbps(length, elapsedUs)) + " Mbps");
    }
    return ZV_RESULT_CODE(SUCCESS, SER, OK, SER_L4Connector_CPP);
}

void L4Connector::WaitForSendTokens(std::uint32_t need) {
    const std::int64_t now = Utility::SteadyNowNs();
    const std::uint64_t elapsedUs = static_cast<std::uint64_t>(now - m_lastRefill) / 1000;
    m_lastRefill = now;
    // The cap at one packet keeps an idle spell from saving up a burst. It also covers the first
    // call, where m_lastRefill is still 0 and the elapsed time is huge.
    const std::uint64_t available = std::min<std::uint64_t>(m_packetLength, m_tokens + elapsedUs * m_rate);
    m_tokens = static_cast<std::uint32_t>(available);
    if (available >= need) {
        m_tokens = static_cast<std::uint32_t>(available - need);
        return;
    }
    // At 13 bytes per microsecond, needing 1400 with 650 available waits 750 / 13 = 57
    // microseconds. The lower bound of 1 covers a shortfall smaller than the rate.
    const std::uint64_t waitUs = std::max<std::uint64_t>((need - available) / m_rate, 1);
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::microseconds(waitUs));
    // The planned wait has paid for this chunk, so it is moved out of the next refill. Time slept
    // beyond it still earns tokens.
    m_lastRefill += static_cast<std::int64_t>(waitUs * 1000);
    m_tokens = 0;
}

void L4Connector::SetFlowRate(std::uint16_t packetLength, std::uint16_t mbps) {
    if (mbps == 0 || packetLength == 0) {
        return;
    }
    // Below 8 the whole-number rate would be 0, which means no pacing: 7 gives 0.917, cut to 0,
    // while 8 gives 1.048, cut to 1. The cut makes rates coarse, as 100 gives 13.
    const std::uint16_t m = std::max<std::uint16_t>(mbps, 8);
    m_rate = static_cast<std::uint64_t>(static_cast<double>(m) * 1048576.0 / 8000000.0);
    ZV_LOG(Info, "Varnix::PF::Service::L4Connector::SetFlowRate", "",
           "Set L4Connector " + std::to_string(m) + " Mbps packet length " + std::to_string(packetLength));
    m_packetLength = packetLength;
    // The bucket starts full, so the first chunk leaves without a wait.
    m_tokens = packetLength;
}

// Bytes taken in place from the read buffer (Advance) log the same line as a read.
inline void L4Connector::TraceReceived(std::int32_t length) const {
    ZV_LOG(Trace, "Varnix::PF::Service::L4Connector::Read", "", Name(), " recv ", length, " data.");
}

// A reply's many small fields are mostly in the buffer already: they take this short way, the rest goes through
// the connection.
std::int64_t L4Connector::Read(void* destination, std::int32_t length) {
    // A closed connector or an illegal length fails this test too, and ReadThroughConnection then
    // gives the matching code. Buffered bytes are thus no longer handed out after DisConnect.
    if (m_socket >= 0 && !m_closed.load() && length >= 1 && length <= m_readEnd - m_readBegin) {
        TakeBuffered(static_cast<std::uint8_t*>(destination), length);
        TraceReceived(length);
        return length;
    }
    return ReadThroughConnection(destination, length);
}

}  // namespace Varnix::PF::Service
