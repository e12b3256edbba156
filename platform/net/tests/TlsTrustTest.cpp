// The client's trust settings against the simulated controller, with certificates made for each test.
#include "net/TlsTrust.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "controller_sim/Certificates.h"
#include "controller_sim/Server.h"
#include "controller_sim/TestClient.h"

namespace Varnix::Platform::Net {
namespace {

namespace Sim = ControllerSim;

using ContextPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

ContextPtr ClientContext() { return ContextPtr(SSL_CTX_new(TLS_client_method()), SSL_CTX_free); }

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string WithColons(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        text += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    return text;
}

class TlsTrustTest : public ::testing::Test {
protected:
    // A controller with its own self-signed certificate.
    void StartSelfSigned() { Start({}); }

    // A controller whose certificate the test CA signed, naming `altNames`.
    void StartCaSigned(const std::vector<std::string>& altNames = {"IP:127.0.0.1"}) {
        pki = Sim::TestPki::Make(altNames);
        ASSERT_TRUE(pki.server);
        caFile = dir.Write("ca.pem", Sim::ToPem(pki.ca.get())).string();
        Sim::ServerConfig config;
        config.certificateFile = dir.Write("server.pem", Sim::ToPem(pki.server.get())).string();
        config.keyFile = dir.Write("server.key", Sim::ToPem(pki.serverKey.get())).string();
        Start(config);
    }

    void Start(Sim::ServerConfig config) {
        std::string error;
        server = Sim::Server::Start(std::move(config), error);
        ASSERT_TRUE(server) << error;
    }

    // Connects with the settings; the refusal's reason in `error` when refused.
    bool Connects(const TlsTrustSettings& settings, std::string& error, const std::string& dial = "127.0.0.1") {
        ContextPtr context = ClientContext();
        if (!ConfigureClientTrust(context.get(), settings, error)) {
            ADD_FAILURE() << "settings refused: " << error;
            return false;
        }
        auto client = Sim::TestClient::Connect(dial, server->Port(), context.get(), error);
        return client && client->Handshake() == 11;
    }

    Sim::TempDir dir;
    Sim::TestPki pki;
    std::string caFile;
    std::unique_ptr<Sim::Server> server;
};

TEST_F(TlsTrustTest, UntrustedCertificatesAreRefused) {
    StartSelfSigned();
    std::string error;
    EXPECT_FALSE(Connects({}, error)) << "the system's store does not know the controller";
    EXPECT_NE(error.find("self-signed certificate"), std::string::npos) << error;

    Sim::TestPki otherCa = Sim::TestPki::Make();
    std::string otherCaFile = dir.Write("other-ca.pem", Sim::ToPem(otherCa.ca.get())).string();
    EXPECT_FALSE(Connects({otherCaFile, "", ""}, error));
    EXPECT_FALSE(Connects({"", "", std::string(64, '0')}, error));
    EXPECT_NE(error.find("pinned SHA-256 fingerprint"), std::string::npos) << error;
    EXPECT_TRUE(server->WaitForFailures(3, std::chrono::seconds(5)));
}

TEST_F(TlsTrustTest, PinnedFingerprintIsAcceptedInAnyHexForm) {
    StartSelfSigned();
    for (const std::string& pin : {server->Fingerprint(), Upper(WithColons(server->Fingerprint()))}) {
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
    std::snprintf(hashName, sizeof hashName, "%08lx.0", X509_subject_name_hash(pki.ca.get()));
    Sim::TempDir folder;
    folder.Write(hashName, Sim::ToPem(pki.ca.get()));

    std::string error;
    EXPECT_TRUE(Connects({caFile, "", ""}, error)) << error;
    EXPECT_TRUE(Connects({"", folder.Path().string(), ""}, error)) << error;
}

TEST_F(TlsTrustTest, PinTogetherWithCaNeedsBoth) {
    StartCaSigned();
    std::string error;
    EXPECT_TRUE(Connects({caFile, "", CertificateSha256(pki.server.get())}, error)) << error;
    EXPECT_FALSE(Connects({caFile, "", CertificateSha256(pki.ca.get())}, error));

    Sim::TestPki otherCa = Sim::TestPki::Make();
    std::string otherCaFile = dir.Write("other-ca.pem", Sim::ToPem(otherCa.ca.get())).string();
    EXPECT_FALSE(Connects({otherCaFile, "", CertificateSha256(pki.server.get())}, error));
}

TEST_F(TlsTrustTest, UnusableSettingsAreRefusedBeforeAnyConnection) {
    const std::vector<TlsTrustSettings> cases = {
        {"", "", "xyz"},
        {"", "", std::string(63, 'a')},
        {"", "", std::string(64, 'g')},
        {(dir.Path() / "missing.pem").string(), "", ""},
        {"", (dir.Path() / "missing").string(), ""},
    };
    for (const TlsTrustSettings& settings : cases) {
        ContextPtr context = ClientContext();
        std::string reason;
        EXPECT_FALSE(ConfigureClientTrust(context.get(), settings, reason)) << settings.caFile << settings.pinSha256;
        EXPECT_FALSE(reason.empty());
    }
}

TEST_F(TlsTrustTest, SettingsComeFromTheEnvironmentWithTlsTwelveAtLeast) {
    setenv("ZV_TLS_CA_FILE", "/a/ca.pem", 1);
    setenv("ZV_TLS_CA_PATH", "/a/certs", 1);
    setenv("ZV_TLS_PIN_SHA256", "ab", 1);
    TlsTrustSettings settings = TlsTrustSettings::FromEnvironment();
    unsetenv("ZV_TLS_CA_FILE");
    unsetenv("ZV_TLS_CA_PATH");
    unsetenv("ZV_TLS_PIN_SHA256");
    EXPECT_EQ(settings.caFile, "/a/ca.pem");
    EXPECT_EQ(settings.caPath, "/a/certs");
    EXPECT_EQ(settings.pinSha256, "ab");
    EXPECT_TRUE(TlsTrustSettings::FromEnvironment().caFile.empty());

    ContextPtr context = ClientContext();
    std::string reason;
    ASSERT_TRUE(ConfigureClientTrust(context.get(), {"", "", std::string(64, 'a')}, reason)) << reason;
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context.get()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_verify_mode(context.get()), SSL_VERIFY_PEER);
}

}  // namespace
}  // namespace Varnix::Platform::Net
