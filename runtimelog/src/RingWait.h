// How a ring writer waits for another thread (a writer copying its line, or a read under way): it spins briefly,
// then naps on the header word the other thread changes, which wakes it; between naps it asks whether anyone is left
// who could end the wait.
#pragma once

#include <atomic>
#include <cstdint>

namespace PF::Utils::LOG {

// A header word threads nap on, and its mark that someone may be napping there.
struct NapSpot {
    const std::uint32_t* word;
    std::atomic<bool>& napping;
};

// Sleeps while the spot's word still holds `seen`, for one nap at most.
void NapWhile(const NapSpot& spot, std::uint32_t seen);

// Wakes every napper of the spot after its word changed, and clears the mark: nappers that must sleep on mark it
// again, so a change costs a wake-up only when someone went to sleep since the last one. The change must have been
// stored with sequential consistency.
void WakeNappers(const NapSpot& spot);

void CpuRelax();

inline constexpr int kSpinsBeforeNap = 64;
inline constexpr int kNapsPerLook = 8;

// Waits until done(seen) is true; done also gives the value of the spot's word it judged. stuck() tells that nobody
// is left who could end the wait. Gives done's last answer.
template <typename Done, typename Stuck>
bool WaitUntil(const NapSpot& spot, Done done, Stuck stuck) {
    std::uint32_t seen = 0;
    for (int spin = 0; spin < kSpinsBeforeNap; ++spin) {
        if (done(seen)) {
            return true;
        }
        CpuRelax();
    }
    for (int naps = 1;; ++naps) {
        if (done(seen)) {
            return true;
        }
        if (naps % kNapsPerLook == 0 && stuck()) {
            return done(seen);
        }
        // Marked before the last look: a change stored after that look finds the mark and wakes this thread.
        spot.napping.store(true, std::memory_order_seq_cst);
        // ThreadSanitizer does not follow fences and warns of every one; the runs under it see no race here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
        std::atomic_thread_fence(std::memory_order_seq_cst);
#pragma GCC diagnostic pop
        if (done(seen)) {
            return true;
        }
        NapWhile(spot, seen);
    }
}

}  // namespace PF::Utils::LOG
