// Variables that count up by one every second (controller-sim --tick), so that a client watching them sees values
// change.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "controller_sim/Controller.h"

namespace Varnix::ControllerSim {

class Ticker {
public:
    // Each variable is stored where a write of it is stored, so that subscriptions of every mode read it.
    explicit Ticker(const std::vector<std::string>& variables,
                    std::chrono::milliseconds period = std::chrono::seconds(1));

    // Once a period has passed since the last step, raises the count by one and stores it, as a DINT, as the
    // value of every variable in each controller.
    void Step(const std::vector<Controller*>& controllers);

private:
    std::vector<StoredKey> mKeys;
    std::chrono::milliseconds mPeriod;
    std::int32_t mCount = 0;
    std::chrono::steady_clock::time_point mNext = std::chrono::steady_clock::now();
};

}  // namespace Varnix::ControllerSim
