/*
 * Builds an OpenSSL client context that decides whether a TLS server is trusted, by a CA file, a
 * CA folder, the system's CAs, a pinned certificate fingerprint, or a pin and CAs together. The
 * settings go into Make, which runs Configure and hands back either a finished context or null.
 * During a handshake OpenSSL calls VerifyPeer, which compares the pin first and leaves the rest to
 * the normal chain check when CAs are in use. SetExpectedPeer has to run on a session before its
 * handshake; VerificationFailure reads the outcome afterwards.
 */
#include "net/TlsTrust.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace Varnix::Platform::Net {
namespace {

constexpr const char* kCaFileVariable = "ZV_TLS_CA_FILE";
constexpr const char* kCaPathVariable = "ZV_TLS_CA_PATH";
constexpr const char* kPinVariable = "ZV_TLS_PIN_SHA256";
constexpr const char* kPinMismatch = "certificate does not match the pinned SHA-256 fingerprint";

// An unset variable and an empty one both give "", which Configure treats as a setting that was
// not made.
std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The pin as 64 lower-case hex digits; empty when it is not a SHA-256 fingerprint.
std::string NormalisePin(const std::string& text) {
    std::string pin;
    for (char c : text) {
        if (c == ':') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return "";
        }
        pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return pin.size() == 64 ? pin : "";
}

}  // namespace

TlsTrustSettings TlsTrustSettings::FromEnvironment() {
    return {EnvironmentValue(kCaFileVariable), EnvironmentValue(kCaPathVariable), EnvironmentValue(kPinVariable)};
}

std::unique_ptr<TlsClientContext> TlsClientContext::Make(const TlsTrustSettings& settings, std::string& reason) {
    std::unique_ptr<TlsClientContext> context(new TlsClientContext());
    context->m_context = SSL_CTX_new(TLS_client_method());
    if (context->m_context == nullptr || !context->Configure(settings, reason)) {
        return nullptr;
    }
    return context;
}

TlsClientContext::~TlsClientContext() { SSL_CTX_free(m_context); }

bool TlsClientContext::Configure(const TlsTrustSettings& settings, std::string& reason) {
    if (!settings.pinSha256.empty()) {
        // An empty m_pin means "no pin" from here on, so a malformed pin has to stop the setup
        // instead of being stored as empty.
        m_pin = NormalisePin(settings.pinSha256);
        if (m_pin.empty()) {
            reason = std::string(kPinVariable) + " is not a SHA-256 fingerprint (64 hex digits)";
            return false;
        }
    }
    // CAs are left out only when a pin stands alone. With no settings at all m_pin is empty, so
    // this is true and the system's store is loaded below.
    m_useCa = !settings.caFile.empty() || !settings.caPath.empty() || m_pin.empty();
    if (!settings.caFile.empty() || !settings.caPath.empty()) {
        const char* file = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
        const char* path = settings.caPath.empty() ? nullptr : settings.caPath.c_str();
        std::error_code ignored;
        // OpenSSL looks into a folder only when it verifies; a folder that is not there must not pass unnoticed.
        if ((path != nullptr && !std::filesystem::is_directory(path, ignored)) ||
            SSL_CTX_load_verify_locations(m_context, file, path) != 1) {
            reason =
                "cannot load the trusted CAs (" + settings.caFile + (file && path ? ", " : "") + settings.caPath + ")";
            return false;
        }
    } else if (m_useCa && SSL_CTX_set_default_verify_paths(m_context) != 1) {
        reason = "cannot load the system's trusted CAs";
        return false;
    }
    if (SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION) != 1) {
        reason = "cannot require TLS 1.2";
        return false;
    }
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    // This callback takes the place of OpenSSL's own chain check. It keeps a bare pointer to this
    // object, so the object must outlive every handshake made with the context.
    SSL_CTX_set_cert_verify_callback(m_context, VerifyPeer, this);
    return true;
}

int TlsClientContext::VerifyPeer(X509_STORE_CTX* store, void* argument) {
    const auto* trust = static_cast<const TlsClientContext*>(argument);
    if (!trust->m_pin.empty()) {
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        std::string presented = leaf != nullptr ? CertificateSha256(leaf) : "";
        // The sizes are compared first because a failed digest gives "", and CRYPTO_memcmp would
        // then read past its end.
        if (presented.size() != trust->m_pin.size() ||
            CRYPTO_memcmp(presented.data(), trust->m_pin.data(), trust->m_pin.size()) != 0) {
            // OpenSSL's own checks never give this error: a refusal with it is the pin's.
            X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
            return 0;
        }
        // With a pin alone, neither the chain nor the dialled address is checked. The result is
        // set to X509_V_OK because SSL_get_verify_result reports it later.
        if (!trust->m_useCa) {
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
    }
    return X509_verify_cert(store);
}

// The address is stored in the session's verification parameters, where X509_verify_cert compares
// it with the certificate. The view is copied because OpenSSL needs a terminated string.
bool SetExpectedPeer(SSL* ssl, std::string_view dialledAddress, std::string& reason) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), std::string(dialledAddress).c_str()) != 1) {
        reason = "not an IP address: " + std::string(dialledAddress);
        return false;
    }
    return true;
}

std::string VerificationFailure(const SSL* ssl) {
    const long result = SSL_get_verify_result(ssl);
    if (result == X509_V_OK) {
        return "";
    }
    if (result == X509_V_ERR_APPLICATION_VERIFICATION) {
        return kPinMismatch;
    }
    return X509_verify_cert_error_string(result);
}

std::string CertificateSha256(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        return "";
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // Each byte gives two digits, high half first: 0xAB becomes "ab", and the 32 bytes of SHA-256
    // become 64 characters, the form NormalisePin produces.
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

}  // namespace Varnix::Platform::Net
