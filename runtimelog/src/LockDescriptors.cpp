#include "LockDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "ForkHandlers.h"
#include "LinuxSystem.h"

namespace PF::Utils::LOG {

namespace {

// How many such descriptors one process holds at once, at the most: the turn, the roll's lock, the file a roll-over
// moves and the files that roll-overs left beside the log.
constexpr std::size_t kMostListed = 64;
// What follows a name that MakeLockDescriptor makes a file beside: a dot and six letters or digits (mkostemp).
constexpr std::string_view kMadeEnd = ".XXXXXX";

// The descriptors open, and the mutex held while one is opened or closed and across a fork, so that a child gets each
// one either not yet open or listed. Nothing here is destroyed or freed: the worker may still open and close them
// while the program ends, and the library may be unloaded.
std::mutex gForkMutex;
int gListed[kMostListed];
std::size_t gListedCount = 0;

// The guard of an open or a close.
std::unique_lock<std::mutex> ForkGuard() { return std::unique_lock(gForkMutex); }

// Lists a descriptor just opened; one that finds the list full is closed, and -1 given.
int Listing(int fd) {
    if (fd >= 0 && gListedCount == kMostListed) {
        ::close(fd);
        errno = EMFILE;
        return -1;
    }
    if (fd >= 0) {
        gListed[gListedCount++] = fd;
    }
    return fd;
}

}  // namespace

std::mutex& LockDescriptorsMutex() { return gForkMutex; }

// The child shares the parent's open files: it lets go of each one that holds a lock, putting an open of /dev/null in
// its place, so that nothing of the parent's that the child still runs closes another file of the same number.
void LetGoOfParentsLockDescriptors() {
    if (gListedCount == 0) {
        return;
    }
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (std::size_t i = 0; i < gListedCount; ++i) {
        if (null < 0 || ::dup3(null, gListed[i], O_CLOEXEC) < 0) {
            ::close(gListed[i]);
        }
    }
    if (null >= 0) {
        ::close(null);
    }
    gListedCount = 0;
}

int OpenLockDescriptor(const std::string& name, int flags, mode_t mode) {
    const auto guard = ForkGuard();
    return Listing(::open(name.c_str(), flags | O_CLOEXEC, mode));
}

namespace {

// True when `entry`, a name in the folder of the file named `base`, is one MakeLockDescriptor may have made for it.
bool IsMadeName(std::string_view entry, std::string_view base) {
    if (entry.size() != base.size() + kMadeEnd.size() || entry.substr(0, base.size()) != base ||
        entry[base.size()] != '.') {
        return false;
    }
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the file at `made` where it is provably one that a make left: this user's own regular file with one name,
// empty, of mode 0600, whose lock no one holds (the process making one locks it before it takes the name).
void TakeBackIfLeft(const std::string& made) {
    struct stat status {};
    // Only this user's regular file is opened: opening a pipe or a device may act on it.
    if (::lstat(made.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        return;
    }
    const int fd = OpenLockDescriptor(made, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        status.st_nlink == 1 && status.st_size == 0 && (status.st_mode & 07777) == 0600 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && IdentityAtPath(made) == IdentityOfStatus(status)) {
        ::unlink(made.c_str());
    }
    CloseLockDescriptor(fd);
}

}  // namespace

int MakeLockDescriptor(const std::string& name, std::string& made) {
    std::string pattern = name + std::string(kMadeEnd);
    const auto guard = ForkGuard();
    const int opened = ::mkostemp(pattern.data(), O_CLOEXEC);
    const int fd = Listing(opened);
    if (opened >= 0 && fd < 0) {
        ::unlink(pattern.c_str());
    }
    made = fd >= 0 ? pattern : std::string();
    return fd;
}

void TakeBackLeftMakes(const std::string& name) {
    const std::filesystem::path file(name);
    const std::string base = file.filename().string();
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    std::vector<std::string> left;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view entryName(entry->d_name);
            if (IsMadeName(entryName, base)) {
                left.push_back(name + std::string(entryName.substr(base.size())));
            }
        }
        ::closedir(listing);
    }
    for (const std::string& made : left) {
        TakeBackIfLeft(made);
    }
}

void CloseLockDescriptor(int fd) {
    if (fd < 0) {
        return;
    }
    const auto guard = ForkGuard();
    int* const end = gListed + gListedCount;
    int* const at = std::find(gListed, end, fd);
    if (at != end) {
        *at = end[-1];
        --gListedCount;
    }
    ::close(fd);
}

}  // namespace PF::Utils::LOG
