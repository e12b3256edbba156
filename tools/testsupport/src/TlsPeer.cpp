/*
 * Runs a TLS server on loopback that serves one connection on its own thread. Certificate, context
 * and listener are set up before the thread starts, since it uses them without a lock. The script
 * runs only after a completed handshake.
 */
#include "testsupport/TlsPeer.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SocketBio.h"
#include "net/TlsTrust.h"
#include "testsupport/Listeners.h"

namespace Varnix::Testing {

TlsPeer::TlsPeer(Script script, Identity identity) : m_identity(std::move(identity)) {
    // If either half is missing both are made anew, so that they match.
    if (!m_identity.key || !m_identity.certificate) {
        m_identity.key = MakeKey();
        m_identity.certificate = MakeCertificate(m_identity.key.get(), {"controller", {"IP:127.0.0.1"}});
    }
    m_fingerprint = Platform::Net::CertificateSha256(m_identity.certificate.get());
    m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(m_context, m_identity.certificate.get());
    SSL_CTX_use_PrivateKey(m_context, m_identity.key.get());
    m_listener = ListenOnLoopback(1, m_port);

    m_thread = std::thread([this, script = std::move(script)] {
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        SSL* ssl = SSL_new(m_context);
        // Writes to a client that has gone fail instead of raising SIGPIPE.
        Platform::Net::AttachSocket(ssl, connection);
        if (SSL_accept(ssl) == 1) {
            script(ssl);
        }
        SSL_free(ssl);
        close(connection);
    });
}

TlsPeer::~TlsPeer() {
    // Wakes an accept still waiting for a client, which would block the join forever. The listener
    // and context are released after the join because the thread uses both.
    shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    close(m_listener);
    SSL_CTX_free(m_context);
}

// One SSL_read may return less than asked: for size 5, reads of 3 and 2 fill it. On a close or
// error the result is shorter than size.
std::string ReadExactly(SSL* ssl, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const int n = SSL_read(ssl, bytes.data() + done, static_cast<int>(size - done));
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace Varnix::Testing
