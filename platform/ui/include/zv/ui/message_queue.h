// Window messages between threads: a worker sends (and waits until the user-interface thread has
// handled the message) or posts (and goes on); the user-interface thread handles them when it pumps.
// Closing the queue releases every waiting sender with result 0 and refuses later messages: that
// is how a worker that still talks to a window is stopped before it is joined.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zv::ui {

inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_USER = 0x0400;

class Window {
public:
    virtual ~Window() = default;
    virtual intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) = 0;
};

class MessageQueue {
public:
    // The thread that builds the queue owns it: only that thread pumps.
    MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    ~MessageQueue();

    // On the owning thread the handler runs at once. From another thread the call waits until the
    // owner has handled the message, or until the queue is closed (then false, result 0).
    bool Send(Window* target, uint32_t msg, uintptr_t wparam, intptr_t lparam, intptr_t* result = nullptr);
    // Queues the message; false when the queue is closed.
    bool Post(Window* target, uint32_t msg, uintptr_t wparam, intptr_t lparam);

    // Handles the messages that are waiting, in arrival order, at most `limit`; returns how many.
    // Owner only.
    size_t Pump(size_t limit = SIZE_MAX);
    // Waits at most `timeoutMs` for a message to arrive; true when one waits.
    bool WaitForMessage(uint32_t timeoutMs);

    void Close();
    bool IsClosed() const;
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Called from the arriving thread after a message was queued (the view wakes its loop with it).
    void SetWakeUp(std::function<void()> wakeUp);

private:
    struct Pending;
    struct Entry {
        Window* target;
        uint32_t msg;
        uintptr_t wparam;
        intptr_t lparam;
        Pending* pending;  // null for a posted message
    };
    bool Enqueue(const Entry& entry);
    static void Release(const Entry& entry, bool handled, intptr_t result);

    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable handled_;
    std::deque<Entry> entries_;
    bool closed_ = false;
    std::function<void()> wakeUp_;
};

}  // namespace zv::ui
