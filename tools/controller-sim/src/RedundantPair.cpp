#include "controller_sim/RedundantPair.h"

#include "controller_sim/DiagnosisRecords.h"

namespace Varnix::ControllerSim {

namespace {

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
    config.controller.pairedStore = pair->mStore;
    for (int member : {0, 1}) {
        pair->mConfigs[member] = config;
        pair->mConfigs[member].address = Address(member);
    }
    if (config.dds && !pair->StartDdsSides(*config.dds, error)) {
        return nullptr;
    }
    if (!pair->StartMember(0, RedundancyRole::Active, error)) {
        return nullptr;
    }
    for (ServerConfig& member : pair->mConfigs) {
        member.port = pair->First().Port();  // also where the first member comes back
    }
    return pair->StartMember(1, RedundancyRole::Backup, error) ? std::move(pair) : nullptr;
}

// Neither member's sessions write to the other one once it has gone.
RedundantPair::~RedundantPair() {
    for (int member : {0, 1}) {
        Stop(member);
    }
}

// Each member's DDS side at its own address, both at the configured port.
bool RedundantPair::StartDdsSides(DdsConfig dds, std::string& error) {
    for (int member : {0, 1}) {
        dds.address = Address(member);
        mConfigs[member].ddsSide = DdsPublisher::Start(dds, error);
        if (!mConfigs[member].ddsSide) {
            return false;
        }
        dds.port = DdsPort();
    }
    return true;
}

// The session and topic ids of each member, and of each start of it, differ, as those of two controllers do.
bool RedundantPair::StartMember(int member, RedundancyRole role, std::string& error) {
    ServerConfig config = mConfigs[member];
    const std::string mark =
        (member == 0 ? "" : "B") + (mStarts[member] == 0 ? "" : "R" + std::to_string(mStarts[member]));
    config.controller.sessionPrefix += mark;
    config.controller.topicPrefix = mark + config.controller.topicPrefix;
    std::unique_ptr<Server> started = Server::Start(config, error);
    if (!started) {
        return false;
    }
    mMembers[member] = std::move(started);
    ++mStarts[member];
    Controller& model = mMembers[member]->Model();
    StoreExecutionState(model, true);
    StoreRedundancyRole(model, role, static_cast<std::uint32_t>(member));
    StoreDiagnosisRecords(model);
    mStore->Join(model);
    mRunning[member] = true;
    if (role == RedundancyRole::Active) {
        mActive = member;
    }
    return true;
}

void RedundantPair::Stop(int member) {
    if (!mRunning[member]) {
        return;
    }
    // It answers no write once it has left the values the pair holds: every write it answered is the other one's too.
    mMembers[member]->Stop();
    mStore->Leave(mMembers[member]->Model());
    mRunning[member] = false;
    if (mActive == member) {
        const int other = 1 - member;
        mActive = mRunning[other] ? other : kNone;
        if (mActive == other) {
            StoreRedundancyRole(mMembers[other]->Model(), RedundancyRole::Active, static_cast<std::uint32_t>(other));
        }
    }
}

bool RedundantPair::Restart(int member, std::string& error) {
    if (mRunning[member]) {
        error = "it runs";
        return false;
    }
    return StartMember(member, mRunning[1 - member] ? RedundancyRole::Backup : RedundancyRole::Active, error);
}

}  // namespace Varnix::ControllerSim
