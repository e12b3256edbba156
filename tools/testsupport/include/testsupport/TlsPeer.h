// A one-connection TLS server on loopback for tests: it accepts one client, completes the handshake with a
// certificate made at run time (or the one it is given), and runs the test's script on the session.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "testsupport/Certificates.h"

namespace Varnix::Testing {

class TlsPeer {
public:
    using Script = std::function<void(SSL*)>;

    // The key and certificate the peer shows; a self-signed pair for 127.0.0.1 when empty.
    struct Identity {
        KeyPtr key;
        CertificatePtr certificate;
    };

    explicit TlsPeer(Script script, Identity identity = {});
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // SHA-256 fingerprint of the peer's certificate, as the client's pin setting takes it.
    const std::string& Fingerprint() const { return m_fingerprint; }

private:
    Identity m_identity;
    std::string m_fingerprint;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// Reads exactly `size` bytes from the session; fewer when the stream ends.
std::string ReadExactly(SSL* ssl, std::size_t size);

}  // namespace Varnix::Testing
