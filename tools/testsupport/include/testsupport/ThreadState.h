// What another thread of the test's process is doing, as the kernel shows it: for a test that must act only once
// that thread has reached a blocking wait, which the code under test does not announce.
#pragma once

#include <sys/types.h>

namespace Varnix::Testing {

// The calling thread's id in the kernel.
pid_t CurrentThreadId();

// True while thread `thread` of this process is blocked in a socket read or in a wait for a socket to turn ready.
bool WaitsOnSocket(pid_t thread);

}  // namespace Varnix::Testing
