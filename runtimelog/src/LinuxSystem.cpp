#include "LinuxSystem.h"

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG {

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path));
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::uint32_t CurrentThreadId() {
    thread_local std::uint32_t id = 0;
    if (id == 0) {
        id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    }
    return id;
}

std::uint64_t CurrentTimeUs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

bool LocalCalendar(std::int64_t seconds, std::tm& calendar) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    return ::localtime_r(&t, &calendar) != nullptr;
}

}  // namespace PF::Utils::LOG
