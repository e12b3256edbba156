#include "controller_sim/RedundantPair.h"

namespace Varnix::ControllerSim {

namespace {

constexpr std::uint32_t kFirstRack = 0;
constexpr std::uint32_t kSecondRack = 1;

// Writes a certificate for both addresses into `files`; false when it cannot be made.
bool SharedCertificate(const Testing::TempDir& files, ServerConfig& config) {
    Testing::KeyPtr key = Testing::MakeKey();
    Testing::CertificatePtr certificate =
        key ? Testing::MakeCertificate(key.get(), {"controller", {"IP:127.0.0.1", "IP:127.0.0.2"}}) : nullptr;
    if (!certificate) {
        return false;
    }
    config.certificateFile = files.Write("pair-cert.pem", Testing::ToPem(certificate.get())).string();
    config.keyFile = files.Write("pair-key.pem", Testing::ToPem(key.get())).string();
    return true;
}

}  // namespace

std::unique_ptr<RedundantPair> RedundantPair::Start(ServerConfig config, std::string& error) {
    std::unique_ptr<RedundantPair> pair(new RedundantPair);
    if (config.certificateFile.empty()) {
        pair->mFiles = std::make_unique<Testing::TempDir>();
        if (!SharedCertificate(*pair->mFiles, config)) {
            error = "cannot make the pair's certificate";
            return nullptr;
        }
    }
    config.controller.hwsku = kRedundantSku;
    config.address = kFirstAddress;
    if (config.dds) {
        config.dds->address = kFirstAddress;
    }
    pair->mFirst = Server::Start(config, error);
    if (!pair->mFirst) {
        return nullptr;
    }
    config.address = kSecondAddress;
    config.controller.sessionPrefix += "B";  // the members' session ids differ, as those of two controllers do
    config.port = pair->mFirst->Port();
    if (config.dds) {
        config.dds->address = kSecondAddress;
        config.dds->port = pair->mFirst->Dds()->Port();
    }
    pair->mSecond = Server::Start(config, error);
    if (!pair->mSecond) {
        return nullptr;
    }
    for (Server* server : {pair->mFirst.get(), pair->mSecond.get()}) {
        StoreExecutionState(server->Model(), true);
    }
    StoreRedundancyRole(pair->mFirst->Model(), RedundancyRole::Active, kFirstRack);
    StoreRedundancyRole(pair->mSecond->Model(), RedundancyRole::Backup, kSecondRack);
    return pair;
}

void RedundantPair::StopFirst() {
    mFirst->Stop();
    StoreRedundancyRole(mSecond->Model(), RedundancyRole::Active, kSecondRack);
}

void RedundantPair::StopSecond() {
    mSecond->Stop();
    StoreRedundancyRole(mFirst->Model(), RedundancyRole::Active, kFirstRack);
}

}  // namespace Varnix::ControllerSim
