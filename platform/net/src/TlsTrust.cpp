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

// What the verification of one context needs; owned by the context.
struct Trust {
    bool useCa = false;
    std::string pin;  // 64 lower-case hex digits, or empty
};

void FreeTrust(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<Trust*>(pointer); }

int TrustIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeTrust);
    return index;
}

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

int VerifyPeer(X509_STORE_CTX* store, void* argument) {
    const auto* trust = static_cast<const Trust*>(argument);
    if (!trust->pin.empty()) {
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        std::string presented = leaf != nullptr ? CertificateSha256(leaf) : "";
        if (presented.size() != trust->pin.size() ||
            CRYPTO_memcmp(presented.data(), trust->pin.data(), trust->pin.size()) != 0) {
            X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
            return 0;
        }
        if (!trust->useCa) {
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
    }
    return X509_verify_cert(store);
}

const Trust* TrustOf(const SSL* ssl) {
    return static_cast<const Trust*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TrustIndex()));
}

}  // namespace

TlsTrustSettings TlsTrustSettings::FromEnvironment() {
    return {EnvironmentValue(kCaFileVariable), EnvironmentValue(kCaPathVariable), EnvironmentValue(kPinVariable)};
}

bool ConfigureClientTrust(SSL_CTX* context, const TlsTrustSettings& settings, std::string& reason) {
    auto trust = std::make_unique<Trust>();
    if (!settings.pinSha256.empty()) {
        trust->pin = NormalisePin(settings.pinSha256);
        if (trust->pin.empty()) {
            reason = std::string(kPinVariable) + " is not a SHA-256 fingerprint (64 hex digits)";
            return false;
        }
    }
    trust->useCa = !settings.caFile.empty() || !settings.caPath.empty() || trust->pin.empty();
    if (!settings.caFile.empty() || !settings.caPath.empty()) {
        const char* file = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
        const char* path = settings.caPath.empty() ? nullptr : settings.caPath.c_str();
        std::error_code ignored;
        // OpenSSL looks into a folder only when it verifies; a folder that is not there must not pass unnoticed.
        if ((path != nullptr && !std::filesystem::is_directory(path, ignored)) ||
            SSL_CTX_load_verify_locations(context, file, path) != 1) {
            reason =
                "cannot load the trusted CAs (" + settings.caFile + (file && path ? ", " : "") + settings.caPath + ")";
            return false;
        }
    } else if (trust->useCa && SSL_CTX_set_default_verify_paths(context) != 1) {
        reason = "cannot load the system's trusted CAs";
        return false;
    }
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        reason = "cannot require TLS 1.2";
        return false;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    delete static_cast<Trust*>(SSL_CTX_get_ex_data(context, TrustIndex()));
    SSL_CTX_set_cert_verify_callback(context, VerifyPeer, trust.get());
    SSL_CTX_set_ex_data(context, TrustIndex(), trust.release());
    return true;
}

bool SetExpectedPeer(SSL* ssl, std::string_view dialledAddress, std::string& reason) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), std::string(dialledAddress).c_str()) != 1) {
        reason = "not an IP address: " + std::string(dialledAddress);
        return false;
    }
    return true;
}

std::string VerificationFailure(const SSL* ssl) {
    long result = SSL_get_verify_result(ssl);
    if (result == X509_V_OK) {
        return "";
    }
    const Trust* trust = TrustOf(ssl);
    if (result == X509_V_ERR_CERT_REJECTED && trust != nullptr && !trust->pin.empty()) {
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
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

}  // namespace Varnix::Platform::Net
