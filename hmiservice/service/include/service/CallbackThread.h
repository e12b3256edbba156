#pragma once
// Threads that run a caller's callback. Such a thread may hold what taking a session's link down waits for: the lock
// of a DDS reader's callback, the session's monitor thread, a DisConnect's locks. Nothing that waits for those runs
// there, and a request made there does not wait for a call that waits for this thread.

namespace Varnix::PF::Service {

// Whether the calling thread runs a caller's callback.
bool InsideCallback();

// Marks the calling thread as running a caller's callback for its lifetime.
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};

}  // namespace Varnix::PF::Service
