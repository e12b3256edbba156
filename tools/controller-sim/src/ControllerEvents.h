// controller-sim: the controller's own events, played on signals: a diagnosis event it logs, its CPU stopping and
// running again.
#pragma once

#include <csignal>
#include <cstdint>
#include <vector>

#include "controller_sim/Controller.h"

namespace Varnix::ControllerSim {

class ControllerEvents {
public:
    // SIGRTMIN+5 logs a diagnosis event, SIGRTMIN+6 stops the CPU, SIGRTMIN+7 runs it again.
    static void AddSignals(sigset_t& signals);

    // Plays the event `signal` stands for on each of `controllers` and says so; false when it stands for none.
    bool Play(int signal, const std::vector<Controller*>& controllers);

private:
    std::uint32_t mRecords = 0;  // diagnosis events logged so far
};

}  // namespace Varnix::ControllerSim
