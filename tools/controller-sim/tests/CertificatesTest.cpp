/*
 * Checks that the server works with a key and certificate loaded from files: the fingerprint it
 * reports is that of the certificate, and a client pinning it completes the handshake. The second
 * test covers PEM conversion in both directions and a start that must fail with an error text.
 */
#include "testsupport/Certificates.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "controller_sim/Server.h"
#include "controller_sim/TestClient.h"
#include "net/TlsTrust.h"

namespace Varnix::ControllerSim {
using namespace Varnix::Testing;
namespace {

// A key of either type with a self-signed certificate, loaded from files, serves a client that pins it.
TEST(CertificatesTest, SelfSignedCertificateFromFilesServesPinningClient) {
    for (KeyType type : {KeyType::EcP256, KeyType::Rsa2048}) {
        KeyPtr key = MakeKey(type);
        ASSERT_TRUE(key);
        CertificatePtr certificate = MakeCertificate(key.get(), {"controller", {"IP:127.0.0.1"}});
        ASSERT_TRUE(certificate);
        // Made anew for each key type, ahead of the server that loads its files from there.
        TempDir dir;
        ServerConfig config;
        config.certificateFile = dir.Write("cert.pem", ToPem(certificate.get())).string();
        config.keyFile = dir.Write("key.pem", ToPem(key.get())).string();
        std::string error;
        auto server = Server::Start(config, error);
        ASSERT_TRUE(server) << error;
        EXPECT_EQ(server->Fingerprint(), Platform::Net::CertificateSha256(certificate.get()));
        // SHA-256 yields 32 bytes, written as two hexadecimal digits each: 64 characters.
        EXPECT_EQ(server->Fingerprint().size(), 64u);

        const auto context = Platform::Net::TlsClientContext::Make({"", "", server->Fingerprint()}, error);
        ASSERT_TRUE(context) << error;
        auto client = TestClient::Connect(server->Address(), server->Port(), context->Get(), error);
        ASSERT_TRUE(client) << error;
        EXPECT_EQ(client->Handshake(), 11u);
    }
}

TEST(CertificatesTest, PemRoundTripAndBrokenFiles) {
    KeyPtr key = MakeKey();
    CertificatePtr certificate = MakeCertificate(key.get(), {"x", {}});
    ASSERT_TRUE(certificate);
    // Compared as PEM text, since the parsed certificate is a different object from the one it was
    // written from.
    EXPECT_EQ(ToPem(CertificateFromPem(ToPem(certificate.get())).get()), ToPem(certificate.get()));
    EXPECT_TRUE(KeyFromPem(ToPem(key.get())));
    EXPECT_FALSE(CertificateFromPem("not a certificate"));

    TempDir dir;
    ServerConfig config;
    // The certificate file exists but holds no PEM, and the key file is never written. The test
    // asks only for a refusal with some text, not for which of the two is named.
    config.certificateFile = dir.Write("cert.pem", "garbage").string();
    config.keyFile = (dir.Path() / "missing.pem").string();
    std::string error;
    EXPECT_FALSE(Server::Start(config, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace Varnix::ControllerSim
