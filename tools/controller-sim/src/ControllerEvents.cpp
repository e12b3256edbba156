/*
 * Plays controller events that arrive as real-time signals. AddSignals puts the three signals into
 * the caller's set, and Play turns a received one back into its offset from SIGRTMIN. It then adds
 * a diagnosis record to each controller or stores a new execution state there.
 */
#include "ControllerEvents.h"

#include <chrono>
#include <iostream>

#include "controller_sim/ControllerStates.h"
#include "controller_sim/DiagnosisRecords.h"

namespace Varnix::ControllerSim {

namespace {

constexpr int kLogEvent = 5;  // above SIGRTMIN; the next ones stop and run the CPU
constexpr int kStopCpu = 6;
constexpr int kRunCpu = 7;

std::uint64_t MillisecondsSince1970() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

}  // namespace

void ControllerEvents::AddSignals(sigset_t& signals) {
    for (const int offset : {kLogEvent, kStopCpu, kRunCpu}) {
        // Only adds to the set, so the caller must have initialised it, for example with
        // sigemptyset.
        sigaddset(&signals, SIGRTMIN + offset);
    }
}

bool ControllerEvents::Play(int signal, const std::vector<Controller*>& controllers) {
    const int offset = signal - SIGRTMIN;
    if (offset != kLogEvent && offset != kStopCpu && offset != kRunCpu) {
        return false;
    }
    // Still true, since the signal was one of these; no event number is used up.
    if (controllers.empty()) {
        std::cout << "controller-sim: no member runs" << std::endl;
        return true;
    }
    if (offset == kLogEvent) {
        // Counted once per event, so all controllers get the same number, starting at 1.
        ++mRecords;
        for (Controller* controller : controllers) {
            AddDiagnosisRecord(*controller, MillisecondsSince1970(), mRecords);
        }
        std::cout << "controller-sim: diagnosis event " << mRecords << " logged (array index out of bounds)"
                  << std::endl;
        return true;
    }
    for (Controller* controller : controllers) {
        StoreExecutionState(*controller, offset == kRunCpu);
    }
    std::cout << "controller-sim: CPU " << (offset == kRunCpu ? "runs" : "stopped") << std::endl;
    return true;
}

}  // namespace Varnix::ControllerSim
