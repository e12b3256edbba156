/*
 * Naps and wakes ring waiters through a process-private futex on a header word.
 */
#include "RingWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace PF::Utils::LOG {

namespace {

constexpr long kNapNanoseconds = 2000000;

}  // namespace

void NapWhile(const NapSpot& spot, std::uint32_t seen) {
    // Returns at once if the word no longer holds `seen`; WaitUntil looks again whatever ended the
    // nap.
    const timespec nap{0, kNapNanoseconds};
    ::syscall(SYS_futex, spot.word, FUTEX_WAIT_PRIVATE, seen, &nap, nullptr, 0);
}

void WakeNappers(const NapSpot& spot) {
    // The plain load spares the exchange when nobody naps; the exchange lets just one of several
    // wakers make the call.
    if (spot.napping.load(std::memory_order_seq_cst) && spot.napping.exchange(false, std::memory_order_seq_cst)) {
        ::syscall(SYS_futex, spot.word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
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
