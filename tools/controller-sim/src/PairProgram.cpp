#include "PairProgram.h"

#include <iostream>

#include "controller_sim/RedundantPair.h"

namespace Varnix::ControllerSim {

int ServePair(const ServerConfig& config, const sigset_t& signals) {
    std::string error;
    std::unique_ptr<RedundantPair> pair = RedundantPair::Start(config, error);
    if (!pair) {
        std::cerr << "controller-sim: " << error << "\n";
        return 1;
    }
    std::cout << "controller-sim pair listening on " << RedundantPair::kFirstAddress << ":" << pair->First().Port()
              << " (Active) and " << RedundantPair::kSecondAddress << ":" << pair->Second().Port() << " (Backup)\n"
              << "certificate SHA-256: " << pair->First().Fingerprint() << std::endl;
    if (pair->First().Dds() != nullptr) {
        std::cout << "DDS on port " << pair->First().Dds()->Port() << " of both" << std::endl;
    }
    for (;;) {
        const int signal = sigwaitinfo(&signals, nullptr);
        if (signal == SIGUSR1) {
            pair->StopFirst();
            std::cout << "controller-sim: " << RedundantPair::kFirstAddress << " stopped, "
                      << RedundantPair::kSecondAddress << " is Active" << std::endl;
        } else if (signal == SIGUSR2) {
            pair->StopSecond();
            std::cout << "controller-sim: " << RedundantPair::kSecondAddress << " stopped, "
                      << RedundantPair::kFirstAddress << " is Active" << std::endl;
        } else if (signal == SIGINT || signal == SIGTERM) {
            return 0;
        }
    }
}

}  // namespace Varnix::ControllerSim
