#include "LockDescriptors.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace PF::Utils::LOG {

namespace {

// Held while such a descriptor is opened or closed, and across a fork: a child gets each one either not yet open or
// listed. Neither is ever destroyed: the worker may still open and close them while the program ends.
std::mutex& ForkMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<int>& Listed() {
    static auto* fds = new std::vector<int>;
    return *fds;
}

void BeforeFork() { ForkMutex().lock(); }

void InParent() { ForkMutex().unlock(); }

// The child shares the parent's open files: it lets go of each one that holds a lock, putting an open of /dev/null in
// its place, so that nothing of the parent's that the child still runs closes another file of the same number.
void InChild() {
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (const int fd : Listed()) {
        if (null < 0 || ::dup3(null, fd, O_CLOEXEC) < 0) {
            ::close(fd);
        }
    }
    if (null >= 0) {
        ::close(null);
    }
    Listed().clear();
    ForkMutex().unlock();
}

// The guard of an open or a close, the fork handlers in place.
std::unique_lock<std::mutex> ForkGuard() {
    static const bool installed = ::pthread_atfork(BeforeFork, InParent, InChild) == 0;
    (void)installed;
    return std::unique_lock(ForkMutex());
}

int Listing(int fd) {
    if (fd >= 0) {
        Listed().push_back(fd);
    }
    return fd;
}

}  // namespace

int OpenLockDescriptor(const std::string& name, int flags, mode_t mode) {
    const auto guard = ForkGuard();
    return Listing(::open(name.c_str(), flags | O_CLOEXEC, mode));
}

int MakeLockDescriptor(const std::string& name, std::string& made) {
    std::string pattern = name + ".XXXXXX";
    const auto guard = ForkGuard();
    const int fd = Listing(::mkostemp(pattern.data(), O_CLOEXEC));
    made = fd >= 0 ? pattern : std::string();
    return fd;
}

void CloseLockDescriptor(int fd) {
    if (fd < 0) {
        return;
    }
    const auto guard = ForkGuard();
    std::vector<int>& fds = Listed();
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
    ::close(fd);
}

}  // namespace PF::Utils::LOG
