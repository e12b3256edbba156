// A one-connection TLS server on loopback for the connector tests: it accepts one client, completes
// the handshake with a certificate made at run time, and runs the test's script on the session.
#pragma once

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "controller_sim/Certificates.h"
#include "controller_sim/Listeners.h"
#include "net/Socket.h"
#include "net/SocketBio.h"
#include "net/TlsTrust.h"

namespace Varnix::PF::Service::Testing {

class TlsPeer {
public:
    using Script = std::function<void(SSL*)>;

    explicit TlsPeer(Script script) {
        namespace Sim = Varnix::ControllerSim;
        m_key = Sim::MakeKey();
        m_certificate = Sim::MakeCertificate(m_key.get(), {"controller", {"IP:127.0.0.1"}});
        m_fingerprint = Varnix::Platform::Net::CertificateSha256(m_certificate.get());
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, m_certificate.get());
        SSL_CTX_use_PrivateKey(m_context, m_key.get());

        m_listener = Sim::ListenOnLoopback(1, m_port);

        m_thread = std::thread([this, script = std::move(script)] {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            SSL* ssl = SSL_new(m_context);
            // Writes to a client that has gone fail instead of raising SIGPIPE.
            Varnix::Platform::Net::AttachSocket(ssl, connection);
            if (SSL_accept(ssl) == 1) {
                script(ssl);
            }
            SSL_free(ssl);
            close(connection);
        });
    }

    ~TlsPeer() {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
        SSL_CTX_free(m_context);
    }

    std::uint16_t Port() const { return m_port; }
    const std::string& Fingerprint() const { return m_fingerprint; }

private:
    Varnix::ControllerSim::KeyPtr m_key;
    Varnix::ControllerSim::CertificatePtr m_certificate;
    std::string m_fingerprint;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// Reads exactly `size` bytes from the session; fewer when the stream ends.
inline std::string ReadExactly(SSL* ssl, std::size_t size) {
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

}  // namespace Varnix::PF::Service::Testing
