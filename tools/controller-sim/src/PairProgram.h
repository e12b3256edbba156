// controller-sim --pair: the simulated controller as a redundant pair.
#pragma once

#include <csignal>

#include "controller_sim/Server.h"

namespace Varnix::ControllerSim {

// Serves a redundant pair on 127.0.0.1 and 127.0.0.2 at the configured port until SIGINT or SIGTERM; SIGUSR1
// stops the first member and SIGUSR2 the second, the other one becoming Active. `signals` holds all four,
// blocked in every thread. 0, or 1 when the pair cannot start.
int ServePair(const ServerConfig& config, const sigset_t& signals);

}  // namespace Varnix::ControllerSim
