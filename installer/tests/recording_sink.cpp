/*
 * One mutex guards the messages and the finished flag, so a test can wait and read while another
 * thread records.
 */
#include "recording_sink.h"

std::vector<std::string> RecordingSink::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool RecordingSink::WaitFinished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, limit, [this] { return done_; });
}

void RecordingSink::OnWorkFinished() {
    // Record takes the mutex itself, so it must run before the lock below; a woken waiter then
    // finds the line already there.
    Record("finished");
    std::lock_guard lock(mutex_);
    done_ = true;
    finished_.notify_all();
}

void RecordingSink::Record(std::string line) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(line));
}
