#include "controller_sim/ControllerStates.h"

#include "controller_sim/Wire.h"

namespace Varnix::ControllerSim {

namespace {

constexpr std::uint32_t kRunning = 3;
constexpr std::uint32_t kStopped = 1;

std::vector<std::uint8_t> Encoded(std::initializer_list<std::uint32_t> numbers) {
    WireWriter writer(kDomainVersion);
    for (const std::uint32_t number : numbers) {
        writer(number);
    }
    return writer.Bytes();
}

}  // namespace

void StoreExecutionState(Controller& controller, bool running) {
    controller.Store("CPUExecutionSystem", "ExeState", {"RTExecutionState", Encoded({running ? kRunning : kStopped})});
}

void StoreRedundancyRole(Controller& controller, RedundancyRole role, std::uint32_t rack) {
    controller.Store("RedunSystem", "RedunInfo", {"RedundancyInfo", Encoded({static_cast<std::uint32_t>(role), rack})});
}

}  // namespace Varnix::ControllerSim
