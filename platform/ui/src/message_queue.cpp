/*
 * Carries window messages from any thread to the thread that constructed the queue. Post leaves an
 * entry and returns, while Send from another thread also blocks until Pump has run the handler or
 * Close has given up the entry. Send on the owner's thread calls the handler directly, ahead of
 * messages already queued. One mutex guards the entries, the closed flag and the senders' records,
 * and handlers run outside it so that they may use the queue themselves.
 */
#include "zv/ui/message_queue.h"

#include <chrono>

namespace zv::ui {

struct MessageQueue::Pending {
    bool done = false;
    bool handled = false;
    intptr_t result = 0;
};

MessageQueue::MessageQueue() : owner_(std::this_thread::get_id()) {}

MessageQueue::~MessageQueue() { Close(); }

bool MessageQueue::Enqueue(const Entry& entry) {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        entries_.push_back(entry);
        // Copied under the lock but called after it, so a callback that uses the queue does not
        // deadlock on the mutex.
        wakeUp = wakeUp_;
    }
    arrived_.notify_all();
    if (wakeUp) wakeUp();
    return true;
}

bool MessageQueue::Send(Window* target, uint32_t msg, uintptr_t wparam, intptr_t lparam, intptr_t* result) {
    if (result) *result = 0;
    if (OnOwnerThread()) {
        if (IsClosed()) return false;
        intptr_t r = target->HandleMessage(msg, wparam, lparam);
        if (result) *result = r;
        return true;
    }
    // Lives on this stack frame; the entry's pointer to it stays valid because the wait below ends
    // only once done is set.
    Pending pending;
    if (!Enqueue(Entry{target, msg, wparam, lparam, &pending})) return false;
    std::unique_lock lock(mutex_);
    // The owner handles the message or the queue closes; closing releases every sender.
    handled_.wait(lock, [&] { return pending.done; });
    if (result) *result = pending.result;
    return pending.handled;
}

bool MessageQueue::Post(Window* target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    return Enqueue(Entry{target, msg, wparam, lparam, nullptr});
}

// Callers hold the mutex, because the waiting sender reads these fields under it.
void MessageQueue::Release(const Entry& entry, bool handled, intptr_t result) {
    if (!entry.pending) return;
    entry.pending->handled = handled;
    entry.pending->result = result;
    entry.pending->done = true;
}

size_t MessageQueue::Pump(size_t limit) {
    size_t handled = 0;
    while (handled < limit) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || entries_.empty()) return handled;
            entry = entries_.front();
            entries_.pop_front();
        }
        intptr_t r = entry.target->HandleMessage(entry.msg, entry.wparam, entry.lparam);
        {
            std::lock_guard lock(mutex_);
            // The entry has already left entries_, so Close cannot release it; this call frees the
            // sender even if the queue was closed during the handler.
            Release(entry, true, r);
        }
        handled_.notify_all();
        ++handled;
    }
    return handled;
}

bool MessageQueue::WaitForMessage(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    // Closing ends the wait early but gives false, since Close empties the entries.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return closed_ || !entries_.empty();
    }) && !entries_.empty();
}

void MessageQueue::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& entry : entries_) Release(entry, false, 0);
        entries_.clear();
    }
    handled_.notify_all();
    arrived_.notify_all();
}

bool MessageQueue::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void MessageQueue::SetWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

}  // namespace zv::ui
