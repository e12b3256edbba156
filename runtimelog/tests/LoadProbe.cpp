// Loads the log library into a process that may not start another thread, as a crowded host might be.
// The library must load, report on standard error that logging is off, and leave the process running.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    // Root is exempt from the process limit: drop to an unprivileged user first.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::perror("setuid");
        return 2;
    }
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    if (::dlopen(argv[1], RTLD_NOW) == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 3;
    }
    std::printf("loaded\n");
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}
