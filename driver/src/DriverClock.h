// The plug-in's steady clock; tests move it forward through the test hook.
#pragma once

#include <chrono>

namespace Mardel {

using SteadyTime = std::chrono::steady_clock::time_point;

SteadyTime Now();
void AdvanceClock(std::chrono::milliseconds step);

// Whole seconds from `since` to `now`, truncated; negative when `since` lies ahead.
inline long long WholeSecondsSince(SteadyTime since, SteadyTime now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

}  // namespace Mardel
