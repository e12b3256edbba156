#include <atomic>
#include <semaphore>

#include "RingControl.h"

namespace PF::Utils::LOG {

namespace {

// A wake-up is pending from the first writer that asks until the archiver takes it, so writers after the first
// pay one relaxed load.
struct Wake {
    std::atomic<bool> pending{false};
    std::counting_semaphore<> signal{0};
};

Wake& ArchiverWake() {
    static Wake wake;
    return wake;
}

}  // namespace

void KeepArchiverWake() { ArchiverWake(); }

void WakeArchiver() {
    Wake& wake = ArchiverWake();
    if (!wake.pending.load(std::memory_order_relaxed) && !wake.pending.exchange(true)) {
        wake.signal.release();
    }
}

bool WaitForWake(std::chrono::milliseconds period) {
    Wake& wake = ArchiverWake();
    const bool woken = wake.signal.try_acquire_for(period);
    wake.pending.store(false);
    return woken;
}

}  // namespace PF::Utils::LOG
