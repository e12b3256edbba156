// How a ring writer waits for another thread (an earlier writer's publication, or a read under way): it spins
// briefly, then naps on the header word the other thread changes, which wakes it; between naps it asks whether
// anyone is left who could end the wait.
#pragma once

#include <atomic>
#include <cstdint>

namespace PF::Utils::LOG {

// A header word threads nap on, with the count of its nappers and how many of them a change wakes: one, when only
// one of them can go on, or all.
struct NapSpot {
    const std::uint32_t* word;
    std::atomic<int>& nappers;
    int wakes;
};

// The calling thread counted among a spot's nappers while the object lives.
class Napping {
public:
    explicit Napping(const NapSpot& spot);
    ~Napping();
    Napping(const Napping&) = delete;
    Napping& operator=(const Napping&) = delete;

private:
    std::atomic<int>& m_nappers;
};

// Sleeps while the spot's word still holds `seen`, for one nap at most.
void NapWhile(const NapSpot& spot, std::uint32_t seen);

// Wakes the spot's nappers after its word changed. Costs one load while nobody naps; the change must
// have been stored with sequential consistency.
void WakeNappers(const NapSpot& spot);

void CpuRelax();

inline constexpr int kSpinsBeforeNap = 32;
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
    const Napping napping(spot);
    for (int naps = 1;; ++naps) {
        if (done(seen)) {
            return true;
        }
        if (naps % kNapsPerLook == 0 && stuck()) {
            return done(seen);
        }
        NapWhile(spot, seen);
    }
}

}  // namespace PF::Utils::LOG
