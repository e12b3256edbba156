// The controller states a client reads at connect: the execution state of the CPU and, for a controller of a
// redundant pair, its role in the pair.
#pragma once

#include <cstdint>

#include "controller_sim/Controller.h"

namespace Varnix::ControllerSim {

// A hardware SKU that marks a controller of a redundant pair.
inline constexpr const char* kRedundantSku = "Q7-1500H";

enum class RedundancyRole : std::uint32_t { Active = 0, Backup = 1 };

// A client reads these system objects by name and subscribes them by class id ("630"."RedunInfo"): each value is
// stored under both, so that a subscription of it is told as it changes.

// Stores the CPU's execution state: running (3) or stopped (1).
void StoreExecutionState(Controller& controller, bool running);
// Stores the controller's role in its pair, and its rack.
void StoreRedundancyRole(Controller& controller, RedundancyRole role, std::uint32_t rack);

}  // namespace Varnix::ControllerSim
