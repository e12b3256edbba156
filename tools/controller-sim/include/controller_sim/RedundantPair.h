// A redundant controller pair: two simulated controllers on 127.0.0.1 and 127.0.0.2, on one port and with one
// certificate, with DDS sides on one port when configured, reporting the redundant SKU, running, the first Active and
// the second Backup.
#pragma once

#include <memory>
#include <string>

#include "testsupport/Certificates.h"
#include "testsupport/TempDir.h"
#include "controller_sim/ControllerStates.h"
#include "controller_sim/Server.h"

namespace Varnix::ControllerSim {

class RedundantPair {
public:
    static constexpr const char* kFirstAddress = "127.0.0.1";
    static constexpr const char* kSecondAddress = "127.0.0.2";

    // `config` gives the port (0: an ephemeral one), the certificate (none: one made for both addresses), the
    // DDS side (its port: 0 for a free one) and the controller settings of both; null, with the reason, when either
    // cannot start.
    static std::unique_ptr<RedundantPair> Start(ServerConfig config, std::string& error);

    Server& First() { return *mFirst; }
    Server& Second() { return *mSecond; }
    // Stops one controller, as a failing member of the pair, and makes the other one Active.
    void StopFirst();
    void StopSecond();

private:
    RedundantPair() = default;

    std::unique_ptr<Testing::TempDir> mFiles;
    std::unique_ptr<Server> mFirst;
    std::unique_ptr<Server> mSecond;
};

}  // namespace Varnix::ControllerSim
