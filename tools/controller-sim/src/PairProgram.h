// controller-sim --pair: the simulated controller as a redundant pair.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "controller_sim/Server.h"

namespace Varnix::ControllerSim {

// The signals that stop and bring back the pair's members: SIGUSR1 stops the Active member, SIGUSR2 brings back a
// stopped one (the first member when both are); SIGRTMIN+1 and SIGRTMIN+2 stop the first and the second member,
// SIGRTMIN+3 and SIGRTMIN+4 bring them back.
void AddPairSignals(sigset_t& signals);

// Serves a redundant pair on 127.0.0.1 and 127.0.0.2 at the configured port until SIGINT or SIGTERM, with the
// `ticking` variables counting up every second in each running member, stopping and bringing back members on the
// pair's signals. A member that stops refuses connections and ends its sessions; when it was Active, the other one
// becomes Active. A member comes back as Backup while the other one runs, else as Active. `signals` holds SIGINT,
// SIGTERM and the pair's signals, blocked in every thread. 0, or 1 when the pair cannot start.
int ServePair(const ServerConfig& config, const sigset_t& signals, const std::vector<std::string>& ticking);

}  // namespace Varnix::ControllerSim
