// A place in the library's code where a test holds a thread of its own process until it lets it go on: the library's
// test hook there calls Reach.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {

class HoldPoint {
public:
    // The next thread of this process that reaches the place is held there (one of a child forked meanwhile is not).
    void Arm() {
        m_process.store(::getpid());
        m_armed.store(++m_rounds);
    }
    // Holds the calling thread where armed, until Release, for a minute at the most. It allocates nothing while it
    // holds: a child forked meanwhile finds no lock of the allocator held by it.
    void Reach() {
        if (m_armed.load(std::memory_order_relaxed) == 0 || m_process.load() != ::getpid()) {
            return;
        }
        const int round = m_armed.exchange(0);
        if (round == 0) {
            return;
        }
        m_held.store(round);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (m_released.load() < round && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits until a thread is held since the last Arm.
    bool AwaitHeld(std::chrono::milliseconds timeout) const {
        return Varnix::Testing::WaitUntil([&] { return m_held.load() == m_rounds; }, timeout);
    }
    void Release() { m_released.store(m_rounds); }

private:
    int m_rounds = 0;  // Arm's, by the test's thread
    std::atomic<pid_t> m_process{0};
    std::atomic<int> m_armed{0};
    std::atomic<int> m_held{0};
    std::atomic<int> m_released{0};
};

}  // namespace PF::Utils::LOG::testing
