#pragma once

#include <chrono>
#include <cstdint>

namespace Varnix::PF::Utility {

// Nanoseconds of the monotonic clock: the time base of activity, sample and pacing stamps.
inline std::int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace Varnix::PF::Utility
