#include "testsupport/ThreadState.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace Varnix::Testing {

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool WaitsOnSocket(pid_t thread) {
    // The number of the system call a blocked thread is in; "running" while it runs.
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    if (!(file >> call)) {
        return false;
    }
    switch (call) {
        case SYS_read:
        case SYS_recvfrom:
        case SYS_recvmsg:
        case SYS_poll:
        case SYS_ppoll:
            return true;
        default:
            return false;
    }
}

}  // namespace Varnix::Testing
