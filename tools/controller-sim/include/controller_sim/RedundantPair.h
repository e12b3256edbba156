// A redundant controller pair: two simulated controllers on 127.0.0.1 and 127.0.0.2, on one port and with one
// certificate, reporting the redundant SKU, running, the first Active and the second Backup. A value a client writes
// to either member is stored in both (PairedStore). Either member can be stopped and brought back. Each member has a
// DDS side of its own, when configured, which a client reaches at the member's address and the DDS port (DdsConfig
// tells how a side is reached at 127.0.0.2).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "testsupport/Certificates.h"
#include "testsupport/TempDir.h"
#include "controller_sim/ControllerStates.h"
#include "controller_sim/PairedStore.h"
#include "controller_sim/Server.h"

namespace Varnix::ControllerSim {

class RedundantPair {
public:
    static constexpr const char* kFirstAddress = "127.0.0.1";
    static constexpr const char* kSecondAddress = "127.0.0.2";
    static constexpr int kNone = -1;

    // `config` gives the port (0: an ephemeral one), the certificate (none: one made for both addresses), the
    // DDS side (its port: 0 for a free one) and the controller settings of both; null, with the reason, when either
    // cannot start.
    static std::unique_ptr<RedundantPair> Start(ServerConfig config, std::string& error);
    ~RedundantPair();
    RedundantPair(const RedundantPair&) = delete;
    RedundantPair& operator=(const RedundantPair&) = delete;

    // A member's controller (0 the first, 1 the second); a member brought back by Restart is a new one, with the
    // values the other one held.
    Server& Member(int member) { return *mMembers[member]; }
    Server& First() { return Member(0); }
    Server& Second() { return Member(1); }
    static const char* Address(int member) { return member == 0 ? kFirstAddress : kSecondAddress; }
    // The DDS port at which a client reaches the DDS side of either member; 0 without DDS sides.
    std::uint16_t DdsPort() const { return mConfigs[0].ddsSide ? mConfigs[0].ddsSide->Port() : 0; }

    // Stops one member, as a failing member of the pair: it refuses connections and ends its sessions; when it was
    // Active and the other one runs, that one becomes Active and tells its sessions so. Nothing when it is stopped.
    void StopFirst() { Stop(0); }
    void StopSecond() { Stop(1); }
    void Stop(int member);
    bool Running(int member) const { return mRunning[member]; }
    // The Active member; kNone when both are stopped.
    int Active() const { return mActive; }
    // Brings a stopped member back with new session and topic ids, as Backup while the other one runs, else as
    // Active; false, with the reason, when it runs or cannot listen again.
    bool Restart(int member, std::string& error);

private:
    RedundantPair() = default;
    bool StartDdsSides(DdsConfig dds, std::string& error);
    bool StartMember(int member, RedundancyRole role, std::string& error);

    std::unique_ptr<Testing::TempDir> mFiles;
    std::array<ServerConfig, 2> mConfigs;
    std::array<std::unique_ptr<Server>, 2> mMembers;
    std::shared_ptr<PairedStore> mStore = std::make_shared<PairedStore>();
    std::array<int, 2> mStarts{};  // how often each member was started
    std::array<bool, 2> mRunning{};
    int mActive = 0;
};

}  // namespace Varnix::ControllerSim
