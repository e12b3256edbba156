#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Varnix::PF::Service {

// When the readers of a session last saw a sample, and whether its callbacks are done: written by the readers on
// the engine's threads, read by the session's alive watchdog, which also learns here of a lost link. Shared, so that a
// reader that outlives the session which created it still writes into live memory.
struct SampleStamps {
    std::atomic<std::int64_t> lastSampleTime{0};  // nanoseconds of the steady clock
    std::atomic<bool> sampleHandled{true};        // false while a sample is being delivered
    // Set when the session's monitor found the link lost while the alive watchdog runs; cleared by a connect.
    std::atomic<bool> linkLost{false};
};
using SampleStampsPtr = std::shared_ptr<SampleStamps>;

}  // namespace Varnix::PF::Service
