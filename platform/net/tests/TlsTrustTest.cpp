// The client's trust settings against a TLS peer on loopback, with certificates made for each test.
#include "net/TlsTrust.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "net/Socket.h"
#include "net/SocketBio.h"
#include "testsupport/Certificates.h"
#include "testsupport/TempDir.h"
#include "testsupport/TlsPeer.h"

namespace Varnix::Platform::Net {
namespace {

namespace Support = Varnix::Testing;

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Puts a colon between pairs of digits: "abcd" becomes "ab:cd". An empty string stays empty.
std::string WithColons(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        text += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    return text;
}

// A TLS handshake with a peer on 127.0.0.1:`port`; the refusal's reason in `error`.
bool Handshake(SSL_CTX* context, std::uint16_t port, std::string& error) {
    // The socket is left in blocking mode, so StartConnect is expected to return 0 once connected
    // and SSL_connect is called just once, without a retry loop.
    const int socket = CreateTcpSocket();
    if (socket < 0 || StartConnect(socket, "127.0.0.1", port) != 0) {
        CloseSocket(socket);
        error = "TCP connect failed";
        return false;
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context), SSL_free);
    if (!AttachSocket(ssl.get(), socket) || !SetExpectedPeer(ssl.get(), "127.0.0.1", error)) {
        CloseSocket(socket);
        return false;
    }
    // ERR_get_error returns the oldest entry in the thread's queue, so an error left by earlier
    // work would otherwise be reported as the cause of this refusal.
    ERR_clear_error();
    const bool done = SSL_connect(ssl.get()) == 1;
    if (!done) {
        char text[256] = "";
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        // The verification result lives in the session and has to be read before ssl.reset()
        // below.
        error = "TLS handshake refused: " + VerificationFailure(ssl.get()) + " (" + text + ")";
    }
    ssl.reset();
    CloseSocket(socket);
    return done;
}

class TlsTrustTest : public ::testing::Test {
protected:
    // A controller with its own self-signed certificate.
    void StartSelfSigned() {
        key = Support::MakeKey();
        // The certificate names the address that the tests dial, so a refusal comes from missing
        // trust and not from a wrong name.
        certificate = Support::MakeCertificate(key.get(), {"controller", {"IP:127.0.0.1"}});
        ASSERT_TRUE(certificate);
    }

    // A controller whose certificate the test CA signed, naming `altNames`.
    void StartCaSigned(const std::vector<std::string>& altNames = {"IP:127.0.0.1"}) {
        pki = Support::TestPki::Make(altNames);
        ASSERT_TRUE(pki.server);
        caFile = dir.Write("ca.pem", Support::ToPem(pki.ca.get())).string();
        // reset() takes over a pointer without adding a reference. The extra references let pki
        // and the two members each free their own share; without them the same objects would be
        // freed twice.
        EVP_PKEY_up_ref(pki.serverKey.get());
        X509_up_ref(pki.server.get());
        key.reset(pki.serverKey.get());
        certificate.reset(pki.server.get());
    }

    std::string Fingerprint() const { return CertificateSha256(certificate.get()); }

    // Connects with the settings to a peer showing the controller's certificate; the refusal's reason in `error`.
    bool Connects(const TlsTrustSettings& settings, std::string& error) {
        const std::unique_ptr<TlsClientContext> context = TlsClientContext::Make(settings, error);
        if (!context) {
            // Settings that fail to load are recorded as a test failure. Otherwise a test
            // expecting false would pass without any handshake having been tried.
            ADD_FAILURE() << "settings refused: " << error;
            return false;
        }
        // The peer takes ownership of what it is given, so it gets its own references. That keeps
        // the members usable when a test connects several times.
        EVP_PKEY_up_ref(key.get());
        X509_up_ref(certificate.get());
        Support::TlsPeer peer([](SSL*) {}, {Support::KeyPtr(key.get()), Support::CertificatePtr(certificate.get())});
        return Handshake(context->Get(), peer.Port(), error);
    }

    Support::TempDir dir;
    Support::TestPki pki;
    std::string caFile;
    // What the peer presents. One of the Start functions has to fill both before Connects or
    // Fingerprint is used.
    Support::KeyPtr key;
    Support::CertificatePtr certificate;
};

TEST_F(TlsTrustTest, UntrustedCertificatesAreRefused) {
    StartSelfSigned();
    std::string error;
    EXPECT_FALSE(Connects({}, error)) << "the system's store does not know the controller";
    // This text comes from OpenSSL, so the check depends on the wording of its error messages.
    EXPECT_NE(error.find("self-signed certificate"), std::string::npos) << error;

    Support::TestPki otherCa = Support::TestPki::Make();
    std::string otherCaFile = dir.Write("other-ca.pem", Support::ToPem(otherCa.ca.get())).string();
    EXPECT_FALSE(Connects({otherCaFile, "", ""}, error));
    // The pin is well formed, so Make accepts it and the refusal comes from the comparison in
    // VerifyPeer.
    EXPECT_FALSE(Connects({"", "", std::string(64, '0')}, error));
    EXPECT_NE(error.find("pinned SHA-256 fingerprint"), std::string::npos) << error;
}

TEST_F(TlsTrustTest, PinnedFingerprintIsAcceptedInAnyHexForm) {
    StartSelfSigned();
    // The second form has 64 upper-case digits and 31 colons, 95 characters in all. NormalisePin
    // reduces it to the same 64 lower-case digits as the first.
    for (const std::string& pin : {Fingerprint(), Upper(WithColons(Fingerprint()))}) {
        std::string error;
        EXPECT_TRUE(Connects({"", "", pin}, error)) << pin << ": " << error;
    }
}

TEST_F(TlsTrustTest, CaSignedCertificateMustNameTheDialledAddress) {
    StartCaSigned({"IP:127.0.0.2"});
    std::string error;
    EXPECT_FALSE(Connects({caFile, "", ""}, error));
    EXPECT_NE(error.find("IP address mismatch"), std::string::npos) << error;
    EXPECT_TRUE(Connects({"", "", CertificateSha256(pki.server.get())}, error)) << "a pin alone checks no name";
}

TEST_F(TlsTrustTest, CaFileOrFolderTrustsItsCertificates) {
    StartCaSigned();
    char hashName[16];
    // OpenSSL finds a CA in a folder by file name: the hash of its subject as eight hex digits,
    // then a dot and a counter that starts at 0.
    std::snprintf(hashName, sizeof hashName, "%08lx.0", X509_subject_name_hash(pki.ca.get()));
    Support::TempDir folder;
    folder.Write(hashName, Support::ToPem(pki.ca.get()));

    std::string error;
    EXPECT_TRUE(Connects({caFile, "", ""}, error)) << error;
    EXPECT_TRUE(Connects({"", folder.Path().string(), ""}, error)) << error;
}

TEST_F(TlsTrustTest, PinTogetherWithCaNeedsBoth) {
    StartCaSigned();
    std::string error;
    EXPECT_TRUE(Connects({caFile, "", CertificateSha256(pki.server.get())}, error)) << error;
    // The pin is compared with the server's own certificate only, so the fingerprint of the CA
    // that signed it does not match.
    EXPECT_FALSE(Connects({caFile, "", CertificateSha256(pki.ca.get())}, error));

    Support::TestPki otherCa = Support::TestPki::Make();
    std::string otherCaFile = dir.Write("other-ca.pem", Support::ToPem(otherCa.ca.get())).string();
    // Here the pin matches, and the refusal comes from the chain check that follows, because the
    // configured CA did not sign the certificate.
    EXPECT_FALSE(Connects({otherCaFile, "", CertificateSha256(pki.server.get())}, error));
}

// What OpenSSL hands out once for the whole process, an index of data attached to contexts (which comes with a free
// function that OpenSSL calls for as long as the process lives) and a type index of BIOs, is not taken by a
// connection of either kind of trust: a library that took one at each load would leave it behind at each unload.
TEST_F(TlsTrustTest, ConnectionsTakeNothingOpenSslKeepsForTheProcess) {
    StartCaSigned();
    // Asking for an index also takes one, so two calls with nothing in between differ by exactly
    // 1. If the first gives 5, the second must give 6; a 7 would mean that the connection took one
    // too.
    const auto indexes = [] {
        return std::pair(SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr), BIO_get_new_index());
    };
    for (const TlsTrustSettings& settings :
         {TlsTrustSettings{caFile, "", ""}, TlsTrustSettings{"", "", Fingerprint()}}) {
        const auto before = indexes();
        std::string error;
        EXPECT_TRUE(Connects(settings, error)) << error;
        const auto after = indexes();
        EXPECT_EQ(after.first, before.first + 1) << settings.caFile << settings.pinSha256;
        EXPECT_EQ(after.second, before.second + 1) << settings.caFile << settings.pinSha256;
    }
}

TEST_F(TlsTrustTest, UnusableSettingsAreRefusedBeforeAnyConnection) {
    // In order: characters that are not hex, one digit too few, the right length with a non-hex
    // letter, a missing file and a missing folder. The last is caught by the is_directory check in
    // Configure, as OpenSSL would not notice it until a handshake.
    const std::vector<TlsTrustSettings> cases = {
        {"", "", "xyz"},
        {"", "", std::string(63, 'a')},
        {"", "", std::string(64, 'g')},
        {(dir.Path() / "missing.pem").string(), "", ""},
        {"", (dir.Path() / "missing").string(), ""},
    };
    for (const TlsTrustSettings& settings : cases) {
        std::string reason;
        EXPECT_FALSE(TlsClientContext::Make(settings, reason)) << settings.caFile << settings.pinSha256;
        EXPECT_FALSE(reason.empty());
    }
}

TEST_F(TlsTrustTest, SettingsComeFromTheEnvironmentWithTlsTwelveAtLeast) {
    setenv("ZV_TLS_CA_FILE", "/a/ca.pem", 1);
    setenv("ZV_TLS_CA_PATH", "/a/certs", 1);
    setenv("ZV_TLS_PIN_SHA256", "ab", 1);
    TlsTrustSettings settings = TlsTrustSettings::FromEnvironment();
    // The variables are removed before anything is checked, so they cannot affect later tests; the
    // settings hold their own copies of the values.
    unsetenv("ZV_TLS_CA_FILE");
    unsetenv("ZV_TLS_CA_PATH");
    unsetenv("ZV_TLS_PIN_SHA256");
    EXPECT_EQ(settings.caFile, "/a/ca.pem");
    EXPECT_EQ(settings.caPath, "/a/certs");
    // "ab" comes back unchanged because reading the environment does not validate the pin; Make
    // does that.
    EXPECT_EQ(settings.pinSha256, "ab");
    EXPECT_TRUE(TlsTrustSettings::FromEnvironment().caFile.empty());

    std::string reason;
    // A pin alone needs no CA store, so this context does not depend on what the machine has
    // installed.
    const std::unique_ptr<TlsClientContext> context = TlsClientContext::Make({"", "", std::string(64, 'a')}, reason);
    ASSERT_TRUE(context) << reason;
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context->Get()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_verify_mode(context->Get()), SSL_VERIFY_PEER);
}

}  // namespace
}  // namespace Varnix::Platform::Net
