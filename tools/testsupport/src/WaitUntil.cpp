/*
 * Polls conditions against a steady-clock deadline, which changes to the system time do not move.
 * The basic wait also serves the other two helpers, one inverting the condition, the other acting
 * between waits.
 */
#include "testsupport/WaitUntil.h"

#include <algorithm>
#include <thread>

namespace Varnix::Testing {

bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    // Short polls: what is awaited happens on other threads or in other processes that offer nothing to wait on.
    constexpr auto kPoll = std::chrono::milliseconds(2);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Looks once more, as the condition may have come true since the loop's check.
            return ready();
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

bool HoldsFor(const std::function<bool()>& holds, std::chrono::milliseconds span) {
    // Only a timeout here means the condition held at every poll.
    return !WaitUntil([&] { return !holds(); }, span);
}

bool RepeatUntil(const std::function<bool()>& act, const std::function<bool()>& ready, std::chrono::milliseconds period,
                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !act()) {
            return false;
        }
        // With a period of 50 ms and 20 ms left, this waits 20.
        WaitUntil(ready, std::min(period, left));
    }
    return true;
}

}  // namespace Varnix::Testing
