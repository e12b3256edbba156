// Keys and certificates made at run time, for the simulated controller and for tests of TLS trust.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace Varnix::Testing {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;

enum class KeyType { EcP256, Rsa2048 };

// A fresh private key; null when OpenSSL cannot make one.
KeyPtr MakeKey(KeyType type = KeyType::EcP256);

struct CertificateRequest {
    std::string commonName;
    std::vector<std::string> altNames;  // "IP:127.0.0.1", "DNS:controller"
    bool ca = false;
    int validDays = 30;
};

// A certificate for `key`: signed by `issuer` with `issuerKey`, or self-signed when no issuer is given.
// Null on failure.
CertificatePtr MakeCertificate(EVP_PKEY* key, const CertificateRequest& request, X509* issuer = nullptr,
                               EVP_PKEY* issuerKey = nullptr);

std::string ToPem(X509* certificate);
std::string ToPem(EVP_PKEY* key);  // unencrypted PKCS#8
CertificatePtr CertificateFromPem(const std::string& pem);
KeyPtr KeyFromPem(const std::string& pem);

// A CA and a server certificate it signed.
struct TestPki {
    KeyPtr caKey;
    CertificatePtr ca;
    KeyPtr serverKey;
    CertificatePtr server;

    // Null members on failure.
    static TestPki Make(const std::vector<std::string>& serverAltNames = {"IP:127.0.0.1"});
};

}  // namespace Varnix::Testing
