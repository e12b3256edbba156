// controller-sim --pair: the simulated controller as a redundant pair.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "controller_sim/Server.h"

namespace Varnix::ControllerSim {

// Serves a redundant pair on 127.0.0.1 and 127.0.0.2 at the configured port until SIGINT or SIGTERM, with the
// `ticking` variables counting up every second in each running member. SIGUSR1 stops the Active member, the other
// one becoming Active; SIGUSR2 brings the stopped member back, as Backup. `signals` holds all four, blocked in
// every thread. 0, or 1 when the pair cannot start.
int ServePair(const ServerConfig& config, const sigset_t& signals, const std::vector<std::string>& ticking);

}  // namespace Varnix::ControllerSim
