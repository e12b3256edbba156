/*
 * Makes throwaway keys and X.509 certificates with OpenSSL and converts them to and from PEM
 * through memory BIOs. MakeCertificate fills in a certificate field by field, adds its extensions
 * and signs it last; TestPki::Make calls it twice, first for a self-signed CA and then for a
 * server certificate signed by that CA. Failures come back as null pointers or empty strings.
 */
#include "testsupport/Certificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace Varnix::Testing {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The data pointer refers to the BIO's own buffer, so the bytes are copied out before the caller's
// BioPtr frees it.
std::string Drain(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The BIO reads the text in place without copying it, so the string must outlive the BIO.
BioPtr Source(const std::string& text) { return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size()))); }

bool AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells OpenSSL which certificates to take key identifiers from: the subject's for
    // "hash", the issuer's for "keyid".
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        return false;
    }
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not the adding worked.
    X509_EXTENSION_free(extension);
    return added;
}

bool RandomSerial(X509* certificate) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return false;
    }
    // The bytes are read with the most significant first, so clearing the top bit here, 0xFF to
    // 0x7F for example, keeps the serial within 127 bits.
    bytes[0] &= 0x7F;  // positive
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    bool set = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return set;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : ",") + part;
    }
    return joined;
}

}  // namespace

KeyPtr MakeKey(KeyType type) { return KeyPtr(type == KeyType::EcP256 ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048)); }

CertificatePtr MakeCertificate(EVP_PKEY* key, const CertificateRequest& request, X509* issuer, EVP_PKEY* issuerKey) {
    CertificatePtr certificate(X509_new());
    // An issuer and its key must come together or not at all; one without the other is refused.
    if (!certificate || key == nullptr || (issuer != nullptr) != (issuerKey != nullptr)) {
        return nullptr;
    }
    X509* self = certificate.get();
    X509_NAME* name = X509_get_subject_name(self);
    // Version 2 encodes X.509 v3, which extensions require. Validity starts 60 seconds in the past
    // to tolerate small clock differences, and 30 days become 2,592,000 seconds. The common name
    // goes in before the issuer name is set, because a self-signed certificate copies its own
    // subject there.
    bool ok = X509_set_version(self, 2) == 1 && RandomSerial(self) &&
              X509_gmtime_adj(X509_getm_notBefore(self), -60) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(self), 60L * 60 * 24 * request.validDays) != nullptr &&
              X509_set_pubkey(self, key) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1,
                                         0) == 1 &&
              X509_set_issuer_name(self, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1;
    X509* signer = issuer != nullptr ? issuer : self;
    // The order matters: the subject key identifier is hashed from the public key set above, and
    // the signature comes last because it covers all the extensions. The authority key identifier
    // requires the issuer to carry a subject key identifier, which certificates made here do.
    ok = ok &&
         AddExtension(self, signer, NID_basic_constraints, request.ca ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
         AddExtension(self, signer, NID_key_usage,
                      request.ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment") &&
         AddExtension(self, signer, NID_subject_key_identifier, "hash") &&
         (issuer == nullptr || AddExtension(self, signer, NID_authority_key_identifier, "keyid:always")) &&
         (request.ca || AddExtension(self, signer, NID_ext_key_usage, "serverAuth")) &&
         (request.altNames.empty() || AddExtension(self, signer, NID_subject_alt_name, Join(request.altNames))) &&
         X509_sign(self, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0;
    return ok ? std::move(certificate) : nullptr;
}

std::string ToPem(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_X509(bio.get(), certificate) == 1 ? Drain(bio.get()) : "";
}

std::string ToPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1
               ? Drain(bio.get())
               : "";
}

CertificatePtr CertificateFromPem(const std::string& pem) {
    BioPtr bio = Source(pem);
    return CertificatePtr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

KeyPtr KeyFromPem(const std::string& pem) {
    BioPtr bio = Source(pem);
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

TestPki TestPki::Make(const std::vector<std::string>& serverAltNames) {
    TestPki pki;
    pki.caKey = MakeKey();
    pki.ca = MakeCertificate(pki.caKey.get(), {"Test CA", {}, true});
    pki.serverKey = MakeKey();
    // Without this check a null CA and its key could reach MakeCertificate as a request for a
    // self-signed certificate.
    if (pki.ca) {
        pki.server =
            MakeCertificate(pki.serverKey.get(), {"controller", serverAltNames}, pki.ca.get(), pki.caKey.get());
    }
    return pki;
}

}  // namespace Varnix::Testing
