/*
 * Checks that a queue runs its messages on the owning thread. Other threads post without waiting,
 * or send and block until the owner has handled the message or closed the queue. The test's own
 * thread is the owner and does the pumping; a worker is joined before the plain variables it wrote
 * are read.
 */
#include "zv/ui/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zv::ui {
namespace {

struct Recorder : Window {
    std::vector<uint32_t> seen;
    std::thread::id handledOn;
    intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t) override {
        seen.push_back(msg);
        handledOn = std::this_thread::get_id();
        // Twice wparam, so a result can be traced to its message: 21 gives 42, 5 gives 10.
        return static_cast<intptr_t>(wparam) * 2;
    }
};

// Pumps on the owning thread until `done` or a deadline.
void PumpUntil(MessageQueue& queue, const std::atomic<bool>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        // The wait is bounded so that the loop looks at `done` again even when no further message
        // comes to wake it.
        queue.WaitForMessage(20);
        queue.Pump();
    }
}

TEST(MessageQueue, SentMessageRunsOnTheOwnerAndTheSenderGetsTheResultAfterIt) {
    MessageQueue queue;
    Recorder window;
    std::atomic<bool> done{false};
    intptr_t result = 0;
    bool handled = false;
    std::thread worker([&] {
        queue.Post(&window, WM_USER + 1, 0, 0);
        handled = queue.Send(&window, WM_USER + 2, 21, 0, &result);
        done = true;
    });
    PumpUntil(queue, done);
    worker.join();
    EXPECT_TRUE(handled);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(window.seen, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2}));  // arrival order
    EXPECT_EQ(window.handledOn, std::this_thread::get_id());
}

TEST(MessageQueue, OnTheOwnerThreadSendRunsTheHandlerAtOnce) {
    MessageQueue queue;
    Recorder window;
    intptr_t result = 0;
    EXPECT_TRUE(queue.Send(&window, WM_USER, 5, 0, &result));
    EXPECT_EQ(result, 10);
    // The direct call left nothing in the queue to handle.
    EXPECT_EQ(queue.Pump(), 0u);
}

TEST(MessageQueue, ClosingReleasesAWaitingSenderAndRefusesLaterMessages) {
    MessageQueue queue;
    Recorder window;
    bool handled = true;
    intptr_t result = -1;
    std::thread worker([&] { handled = queue.Send(&window, WM_USER, 1, 0, &result); });
    // Once a message has arrived the worker is inside Send, and since nothing pumps here it stays
    // unhandled until Close.
    while (!queue.WaitForMessage(20)) {
    }
    queue.Close();
    worker.join();
    EXPECT_FALSE(handled);
    // It started at -1, so 0 shows that a refused Send still writes the result.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(window.seen.empty());  // never handled after the close
    EXPECT_FALSE(queue.Post(&window, WM_USER, 0, 0));
    std::thread late([&] { handled = queue.Send(&window, WM_USER, 1, 0); });
    late.join();
    EXPECT_FALSE(handled);
}

TEST(MessageQueue, WakeUpIsCalledForEachArrival) {
    MessageQueue queue;
    Recorder window;
    std::atomic<int> wakes{0};
    queue.SetWakeUp([&] { ++wakes; });
    queue.Post(&window, WM_USER, 0, 0);
    queue.Post(&window, WM_USER, 0, 0);
    EXPECT_EQ(wakes, 2);
    // The argument caps how many messages are handled: one of the two now, the other in the next
    // call.
    EXPECT_EQ(queue.Pump(1), 1u);
    EXPECT_EQ(queue.Pump(), 1u);
}

}  // namespace
}  // namespace zv::ui
