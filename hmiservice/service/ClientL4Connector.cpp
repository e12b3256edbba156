/*
 * Connects to a controller over TCP and sets up a verified TLS session on the socket. The factory
 * hands out a connector only once its TLS context exists; TCPConnect then has UnblockConnect
 * connect the socket, runs the handshake under one deadline and stores the session in m_ssl only
 * when it succeeds. SetSockRecvTimeOut works on the connector's own m_socket, so it belongs after
 * a successful connect, while SetTCPkeepalive takes the socket as an argument.
 */
#include "ClientL4Connector.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

#include "net/Socket.h"
#include "net/SocketBio.h"
#include "net/TlsTrust.h"
#include "common/LogStatement.h"
#include "service/SessionTiming.h"

namespace Varnix::PF::Service {

namespace {

namespace Net = Varnix::Platform::Net;

// A quiet connection is probed after 3 s of silence, then every 5 s while no answer comes.
constexpr std::chrono::milliseconds kKeepAliveIdle{3000};
constexpr std::chrono::milliseconds kKeepAliveInterval{5000};

// Guards gTlsInitialised, so two threads that make their first connectors together do not both run
// the library setup.
std::mutex gFactoryMutex;
bool gTlsInitialised = false;

}  // namespace

ClientL4Connector* ClientL4Connector::CreateClientL4Connector() {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    if (!gTlsInitialised) {
        OPENSSL_init_ssl(0, nullptr);
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        gTlsInitialised = true;
    }
    auto* connector = new ClientL4Connector();
    if (!connector->CreateSSLContext()) {
        delete connector;
        return nullptr;
    }
    return connector;
}

ClientL4Connector::~ClientL4Connector() {
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
}

bool ClientL4Connector::CreateSSLContext() {
    // The controller is verified as the user's trust settings say (TLS 1.2 at least).
    std::string reason;
    m_sslContext = Net::TlsClientContext::Make(Net::TlsTrustSettings::FromEnvironment(), reason);
    // With an empty reason nothing is logged here, and the caller learns of the failure only from
    // the false result.
    if (m_sslContext == nullptr && !reason.empty()) {
        ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::CreateSSLContext", "",
               "TLS trust settings refused: " + reason);
    }
    return m_sslContext != nullptr;
}

std::int32_t ClientL4Connector::TCPConnect(const std::string& address, std::uint16_t port, std::int32_t,
                                           std::uint16_t connectTimeOut) {
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::TCPConnect", "",
           "Begin establish TCP connection, ip + port: " + address + ":" + std::to_string(port));
    // The steps below use m_socket and not this return value, so UnblockConnect must have handed
    // the socket over through TakeSocket by now.
    if (UnblockConnect(address, port, connectTimeOut) < 0) {
        return -1;
    }
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::TCPConnect", "",
           "TCP connection has been established successfully");
    Net::SetNoDelay(m_socket);
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::TCPConnect", "", "Begin set SSL");
    // A repeated connect drops the earlier session first. The pointer has to be cleared, because
    // the failure returns below leave m_ssl as it is and the destructor would free the same
    // session again.
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    // Kept in a local until the handshake is done, so each failure path frees it here and m_ssl
    // stays null.
    SSL* ssl = SSL_new(m_sslContext->Get());
    if (ssl == nullptr) {
        return -1;
    }
    const std::chrono::milliseconds handshakeDeadline = SessionTimingSetting().Get().handshakeDeadline;
    // This bounds a single wait for data, and bytes that trickle in would start it anew; the
    // deadline set further down bounds the sum. TCPConnect does not reset it, so it stays on the
    // socket until SetSockRecvTimeOut replaces it.
    Net::SetReceiveTimeout(m_socket, handshakeDeadline);
    Net::AttachSocket(ssl, m_socket);
    // TLS takes whatever has arrived in one socket read, not each record's head and body apart.
    SSL_set_read_ahead(ssl, 1);
    std::string reason;
    // Has to come before SSL_connect, since the certificate is checked against the expected peer
    // during the handshake.
    if (!Net::SetExpectedPeer(ssl, address, reason)) {
        ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::TCPConnect", "", "SSL socket connect fail! " + reason);
        SSL_free(ssl);
        return -1;
    }
    // The whole handshake has one deadline, however the server spreads its answer.
    Net::SetDeadline(ssl, std::chrono::steady_clock::now() + handshakeDeadline);
    // SSL_get_error also looks at this thread's error queue, so an entry left from earlier work
    // could give the wrong kind. Zeroing errno likewise keeps an old value out of the log text.
    ERR_clear_error();
    errno = 0;
    const int result = SSL_connect(ssl);
    if (result < 1) {
        // The order matters: the kind is asked for while the queue is untouched, errno is saved
        // before other calls can change it, and only then does ERR_get_error take an entry off the
        // queue.
        const int kind = SSL_get_error(ssl, result);
        const int error = errno;
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        std::string fields = std::to_string(kind) + " ErrMsg:" + text + " System error:" + std::strerror(error);
        const std::string refusal = Net::VerificationFailure(ssl);
        if (!refusal.empty()) {
            fields += " Certificate refused: " + refusal;
        }
        // On this blocking socket TLS wants more only once a read or write waited out the handshake's deadline.
        if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
            fields += " TLS handshake time-out";
        }
        try {
            ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::TCPConnect", "",
                   "SSL socket connect fail! ErrCode:" + fields);
        } catch (const std::exception&) {
            ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::TCPConnect", "",
                   "Catch SSL crash! ErrCode:" + fields);
        }
        SSL_free(ssl);
        return -1;
    }
    // The deadline was meant for the handshake alone; left in place it would end later reads and
    // writes once it had passed.
    Net::SetDeadline(ssl, std::nullopt);
    m_ssl = ssl;
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::TCPConnect", "", "SSL has been set successfully");
    return m_socket;
}

std::int32_t ClientL4Connector::UnblockConnect(const std::string& address, std::uint16_t port, std::uint16_t) {
    const int socket = Net::CreateTcpSocket();
    if (socket < 0) {
        ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "", "Creat socket error!");
        return socket;
    }
    // Handed over before the connect starts. The error returns below therefore leave the socket
    // with the connector and do not close it themselves.
    if (!TakeSocket(socket)) {
        ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "", "Connector closed before connect!");
        return -1;
    }
    // Lets StartConnect return at once, so that the wait below, and not the system's own connect
    // time-out, decides how long an unreachable host can hold the caller.
    if (!Net::SetNonBlocking(socket, true)) {
        ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "",
               "Socket set nonblock fail!" + std::to_string(socket));
        return -1;
    }
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "",
           "Creat socket success: " + std::to_string(socket));
    if (Net::StartConnect(socket, address, port) == 0) {
        ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "", "Connect with server immediately");
    } else {
        // The length of the wait comes from the session timing setting; the unnamed last parameter
        // has no effect.
        switch (Net::WaitWritable(socket, SessionTimingSetting().Get().connectWait)) {
            case Net::WaitResult::Writable: {
                // Writable does not yet mean connected, as a failed connect makes the socket
                // writable too. The pending error tells them apart: a closed port typically shows
                // up here as ECONNREFUSED.
                int pending = 0;
                if (!Net::GetPendingError(socket, pending)) {
                    ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "",
                           "Get socket option failed!");
                    return -1;
                }
                if (pending == ECONNREFUSED) {
                    ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "", "Connection refused!");
                    return -1;
                }
                if (pending == EHOSTUNREACH) {
                    ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "", "No route to host!");
                    return -1;
                }
                // The two cases above differ only in their log text; any other non-zero error ends
                // the connect in the same way.
                if (pending != 0) {
                    ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "",
                           "Connection failed after select with the error: " + std::to_string(pending));
                    return -1;
                }
                ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "",
                       "Connection ready after select with the socket: " + std::to_string(socket));
                break;
            }
            case Net::WaitResult::NoEvent:
                ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "",
                       "No events on sockfd found!");
                return -1;
            // A wait that failed is logged as a time-out too, so that line alone does not prove
            // that the whole wait ran out.
            case Net::WaitResult::TimedOut:
            case Net::WaitResult::Failed:
                ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "", "Connection time out!");
                return -1;
        }
    }
    // The handshake relies on a blocking socket. Still non-blocking, SSL_connect could return at
    // once wanting more data, which TCPConnect would report as a handshake time-out.
    if (!Net::SetNonBlocking(socket, false)) {
        ZV_LOG(Error, "Varnix::PF::Service::ClientL4Connector::UnblockConnect", "",
               "Socket set block fail!" + std::to_string(socket));
        return -1;
    }
    return socket;
}

bool ClientL4Connector::SetSockRecvTimeOut(std::int32_t seconds) {
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::SetSockRecvTimeOut", "", "Begin SetSocketDelayTime");
    // Widened to 64 bits before multiplying: 3,000,000 s make 3,000,000,000 ms, more than a 32-bit
    // signed number holds.
    if (!Net::SetReceiveTimeout(m_socket, std::chrono::milliseconds(static_cast<std::int64_t>(seconds) * 1000))) {
        ZV_LOG(Warn, "Varnix::PF::Service::ClientL4Connector::SetSockRecvTimeOut", "", "recv timeout set fail!");
        return false;
    }
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::SetSockRecvTimeOut", "",
           "recv timeout set success: " + std::to_string(seconds) + " s");
    // Stored only after the socket took the value, so the getter gives the last time-out set
    // through this method, or 0 before the first; the one set for the handshake does not show up
    // in it.
    m_recvTimeOut = static_cast<std::uint32_t>(seconds);
    return true;
}

std::uint32_t ClientL4Connector::GetSockRecvTimeOut() { return m_recvTimeOut; }

bool ClientL4Connector::SetTCPkeepalive(std::int32_t socket, std::int32_t) {
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::SetTCPkeepalive", "", "Begin SetTCPkeepalive");
    // The timing is tried only once keep-alive is on, and either failure gives false. The unnamed
    // second parameter is not used.
    if (!Net::EnableKeepAlive(socket) || !Net::SetKeepAliveTiming(socket, kKeepAliveIdle, kKeepAliveInterval)) {
        ZV_LOG(Warn, "Varnix::PF::Service::ClientL4Connector::SetTCPkeepalive", "", "TCP keepalive set fail!");
        return false;
    }
    ZV_LOG(Info, "Varnix::PF::Service::ClientL4Connector::SetTCPkeepalive", "", "TCP keepalive set success");
    return true;
}

bool ClientL4Connector::IsClient() { return true; }

}  // namespace Varnix::PF::Service
