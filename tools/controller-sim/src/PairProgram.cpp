#include "PairProgram.h"

#include <iostream>

#include "controller_sim/RedundantPair.h"
#include "controller_sim/Ticker.h"

namespace Varnix::ControllerSim {

namespace {

void StopActive(RedundantPair& pair) {
    if (pair.Stopped() != RedundantPair::kNone) {
        std::cout << "controller-sim: " << RedundantPair::Address(pair.Stopped())
                  << " is stopped already; SIGUSR2 brings it back" << std::endl;
        return;
    }
    const int stopping = pair.Active();
    pair.Stop(stopping);
    std::cout << "controller-sim: " << RedundantPair::Address(stopping) << " stopped, "
              << RedundantPair::Address(pair.Active()) << " is Active" << std::endl;
}

void BringBack(RedundantPair& pair) {
    const int stopped = pair.Stopped();
    std::string error;
    if (!pair.Restart(error)) {
        std::cout << "controller-sim: no member comes back: " << error << std::endl;
        return;
    }
    std::cout << "controller-sim: " << RedundantPair::Address(stopped) << " is back as Backup, "
              << RedundantPair::Address(pair.Active()) << " is Active" << std::endl;
}

}  // namespace

int ServePair(const ServerConfig& config, const sigset_t& signals, const std::vector<std::string>& ticking) {
    std::string error;
    std::unique_ptr<RedundantPair> pair = RedundantPair::Start(config, error);
    if (!pair) {
        std::cerr << "controller-sim: " << error << "\n";
        return 1;
    }
    std::cout << "controller-sim listening on " << RedundantPair::kFirstAddress << ":" << pair->First().Port()
              << " (Active) and " << RedundantPair::kSecondAddress << ":" << pair->Second().Port() << " (Backup)\n"
              << "certificate SHA-256: " << pair->First().Fingerprint() << std::endl;
    if (pair->DdsPort() != 0) {
        std::cout << "DDS on port " << pair->DdsPort() << " of both" << std::endl;
    }
    Ticker ticker(ticking);
    const timespec poll{0, 200'000'000};
    for (int signal = 0; signal != SIGINT && signal != SIGTERM; signal = sigtimedwait(&signals, nullptr, &poll)) {
        if (signal == SIGUSR1) {
            StopActive(*pair);
        } else if (signal == SIGUSR2) {
            BringBack(*pair);
        }
        std::vector<Controller*> running;
        for (int member : {0, 1}) {
            if (member != pair->Stopped()) {
                running.push_back(&pair->Member(member).Model());
            }
        }
        ticker.Step(running);
    }
    return 0;
}

}  // namespace Varnix::ControllerSim
