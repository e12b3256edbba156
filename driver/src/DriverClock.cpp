/*
 * Now reads the steady clock plus an atomic offset, to which AdvanceClock adds.
 */
#include "DriverClock.h"

#include <atomic>

namespace Mardel {

namespace {

std::atomic<std::chrono::steady_clock::rep> gOffset{0};

}  // namespace

SteadyTime Now() {
    return std::chrono::steady_clock::now() +
           std::chrono::steady_clock::duration(gOffset.load(std::memory_order_relaxed));
}

void AdvanceClock(std::chrono::milliseconds step) {
    // Steps add up: 2000 ms and then 500 ms put Now 2.5 s ahead.
    gOffset.fetch_add(std::chrono::duration_cast<std::chrono::steady_clock::duration>(step).count(),
                      std::memory_order_relaxed);
}

}  // namespace Mardel
