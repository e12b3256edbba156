#include "RingWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace PF::Utils::LOG {

namespace {

constexpr long kNapNanoseconds = 2000000;

}  // namespace

Napping::Napping(const NapSpot& spot) : m_nappers(spot.nappers) { m_nappers.fetch_add(1, std::memory_order_seq_cst); }

Napping::~Napping() { m_nappers.fetch_sub(1, std::memory_order_relaxed); }

void NapWhile(const NapSpot& spot, std::uint32_t seen) {
    const timespec nap{0, kNapNanoseconds};
    ::syscall(SYS_futex, spot.word, FUTEX_WAIT_PRIVATE, seen, &nap, nullptr, 0);
}

void WakeNappers(const NapSpot& spot) {
    if (spot.nappers.load(std::memory_order_seq_cst) != 0) {
        ::syscall(SYS_futex, spot.word, FUTEX_WAKE_PRIVATE, spot.wakes, nullptr, nullptr, 0);
    }
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace PF::Utils::LOG
