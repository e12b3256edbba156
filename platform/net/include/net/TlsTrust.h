// Whom the session's TLS client trusts.
//
// The controller is verified on every connection. Trust comes from settings a user gives without code:
//   ZV_TLS_CA_FILE     a PEM file of CA certificates
//   ZV_TLS_CA_PATH     a folder of CA certificates (hashed names, as c_rehash makes them)
//   ZV_TLS_PIN_SHA256  the SHA-256 fingerprint (hex, colons allowed) of the controller's DER certificate
// With a CA file or folder the chain must lead to one of those CAs and the certificate must name the
// dialled address. A pin alone trusts exactly the pinned certificate (for self-signed controllers). A pin
// together with CAs requires both. With nothing configured the system's trust store is used, with the
// address check. TLS 1.2 is the lowest version accepted.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace Varnix::Platform::Net {

struct TlsTrustSettings {
    std::string caFile;
    std::string caPath;
    std::string pinSha256;

    // The settings from ZV_TLS_CA_FILE, ZV_TLS_CA_PATH and ZV_TLS_PIN_SHA256; unset variables stay empty.
    static TlsTrustSettings FromEnvironment();
};

// A TLS client context that verifies its peers as the settings say, TLS 1.2 at least. What its verification needs
// lives in this object, which frees the context before it: OpenSSL is handed no function of this code to call past
// the context's life (no free function for data attached to contexts, which OpenSSL keeps for the whole process), so
// nothing of a library that holds this code is called once its contexts are freed and it is unloaded. Sessions made
// from the context must be freed before it.
class TlsClientContext {
public:
    // The context; null, with the reason, when a setting cannot be used (a CA file or folder that does not load, a
    // malformed pin), and null without one when OpenSSL cannot make the context.
    static std::unique_ptr<TlsClientContext> Make(const TlsTrustSettings& settings, std::string& reason);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    SSL_CTX* Get() const { return m_context; }

private:
    TlsClientContext() = default;
    bool Configure(const TlsTrustSettings& settings, std::string& reason);
    // OpenSSL's verification of the peer's certificate, with this object as its argument.
    static int VerifyPeer(X509_STORE_CTX* store, void* argument);

    SSL_CTX* m_context = nullptr;
    bool m_useCa = false;
    std::string m_pin;  // 64 lower-case hex digits, or empty
};

// Before the handshake of one connection: the address the client dialled, which the certificate must
// name when trust comes from CAs. False, with the reason, when it cannot be set.
bool SetExpectedPeer(SSL* ssl, std::string_view dialledAddress, std::string& reason);

// After a refused handshake: why verification refused the controller's certificate; empty when
// verification did not refuse it.
std::string VerificationFailure(const SSL* ssl);

// SHA-256 of the certificate's DER encoding, as 64 lower-case hex digits; empty when it cannot be encoded.
std::string CertificateSha256(X509* certificate);

}  // namespace Varnix::Platform::Net
