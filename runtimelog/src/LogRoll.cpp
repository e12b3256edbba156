#include "LogRoll.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

#include "LinuxSystem.h"

namespace PF::Utils::LOG {

namespace {

// The names beside the log a roll-over moves the file to: ".rolling", ".rolling.1" and on.
constexpr int kAsideNames = 20;

std::atomic<void (*)(RollStep)> gRollStepHook{nullptr};

void Passed(RollStep step) {
    if (const auto hook = gRollStepHook.load(std::memory_order_relaxed)) {
        hook(step);
    }
}

std::string RolledName(const std::string& path, int index) {
    return index == 0 ? path : path + "_" + std::to_string(index);
}

std::string AsideName(const std::string& path, int n) {
    return path + ".rolling" + (n == 0 ? std::string() : "." + std::to_string(n));
}

void TellRenameFailure(int error, bool quiet) {
    if (!quiet) {
        std::cerr << "Rename Fail errno msg: " << std::strerror(error) << std::endl;
    }
}

// True when the path's status can be read.
bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

// Moves the file from its name to one beside it that nothing holds, where it waits while the copies move up. A name
// that stands is never written over, and blocks the roll only when all of them are taken (anyone who may write the
// folder can make one). False, with errno, when the file does not move.
bool MoveAside(const std::string& path, std::string& aside) {
    for (int n = 0; n < kAsideNames; ++n) {
        aside = AsideName(path, n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        const int error = errno;
        if (error == EINVAL && !PathExists(aside)) {
            // A file system that cannot rename without replacing.
            return std::rename(path.c_str(), aside.c_str()) == 0;
        }
        if (error != EEXIST && error != EINVAL) {
            errno = error;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// The file waiting at `aside` becomes copy 1: the oldest copy goes when `rollCount` reaches `rollLimit` (with a limit
// of one, the file itself), then each copy moves one up. A failed rename is told once, and the others go on.
void MoveCopiesUp(const std::string& path, const std::string& aside, int& rollCount, int rollLimit, bool quiet) {
    if (rollCount >= rollLimit) {
        std::remove((rollLimit == 1 ? aside : RolledName(path, rollCount - 1)).c_str());
        --rollCount;
        Passed(RollStep::OldestRemoved);
    }
    int renameError = 0;
    for (int k = rollCount; k >= 1; --k) {
        const std::string from = k == 1 ? aside : RolledName(path, k - 1);
        if (std::rename(from.c_str(), RolledName(path, k).c_str()) != 0) {
            renameError = errno;
        }
        Passed(RollStep::CopyMovedUp);
    }
    if (renameError != 0) {
        TellRenameFailure(renameError, quiet);
    }
}

// The roll count of the next roll-over: the copies on disk, as every process of this program sees them, within the
// limit.
int NextRollCount(const std::string& path, int rollLimit) { return std::min(FindRollIndex(path), rollLimit - 1) + 1; }

// A file that a roll-over moved beside the log, held open and locked.
struct LeftFile {
    std::string name;
    std::timespec modified{};
    int fd = -1;
};

enum class Left {
    None,  // nothing to take: no name, a folder, a link, a file with a second name, one that does not open
    Dead,  // a file no process holds: the one that moved it ended before the file became copy 1
    Live,  // the file of a roll-over another process is making now
};

// What stands at `name`. A roll-over holds its file's lock from before the file leaves the log's name until it has
// become copy 1, so a file there whose lock this process takes, and that still stands there, is one nobody rolls
// over any more: it is opened into `file`, keeping the lock.
Left FindLeftFile(const std::string& name, LeftFile& file) {
    struct stat before {};
    if (::lstat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_nlink != 1) {
        return Left::None;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Left::None;
    }
    struct stat status {};
    Left found = Left::None;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) {
        // A file system without such locks grants it.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        const FileIdentity id{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
        found = !locked ? Left::Live : IdentityAtPath(name) == id ? Left::Dead : Left::None;
    }
    if (found != Left::Dead) {
        ::close(fd);
        return found;
    }
    file = LeftFile{name, status.st_mtim, fd};
    return found;
}

// Closes the files it keeps, which lets their locks go.
class LeftFiles {
public:
    LeftFiles() = default;
    LeftFiles(const LeftFiles&) = delete;
    LeftFiles& operator=(const LeftFiles&) = delete;
    ~LeftFiles() {
        for (const LeftFile& file : files) {
            ::close(file.fd);
        }
    }

    std::vector<LeftFile> files;
};

// Takes every file that roll-overs ended half-way left beside the log into the numbered copies, in the order they
// were last written, each becoming copy 1. Run by the process that holds the roll (the lock of the file at the log's
// name); false, moving nothing, while the file of another process's roll-over stands there.
bool FinishHalfRolls(const std::string& path, int rollLimit, bool quiet) {
    LeftFiles left;
    for (int n = 0; n < kAsideNames; ++n) {
        LeftFile file;
        const Left found = FindLeftFile(AsideName(path, n), file);
        if (found == Left::Dead) {
            left.files.push_back(file);
        } else if (found == Left::Live) {
            return false;
        }
    }
    std::stable_sort(left.files.begin(), left.files.end(), [](const LeftFile& a, const LeftFile& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                      : a.modified.tv_nsec < b.modified.tv_nsec;
    });
    for (const LeftFile& file : left.files) {
        int rollCount = NextRollCount(path, rollLimit);
        MoveCopiesUp(path, file.name, rollCount, rollLimit, quiet);
    }
    return true;
}

}  // namespace

int FindRollIndex(const std::string& path) {
    int i = 0;
    while (PathExists(RolledName(path, i))) {
        ++i;
    }
    return i <= 1 ? 0 : i - 1;
}

bool RollFiles(const std::string& path, int& rollCount, int rollLimit, bool quiet) {
    // The file leaves its name first: a file that cannot be moved (a read-only or sticky folder, a file the system
    // keeps in place) leaves every copy where it is.
    std::string aside;
    if (!MoveAside(path, aside)) {
        TellRenameFailure(errno, quiet);
        return false;
    }
    Passed(RollStep::MovedAside);
    MoveCopiesUp(path, aside, rollCount, rollLimit, quiet);
    return true;
}

RollResult RollLogFile(std::FILE* held, const std::string& path, int rollLimit, bool quiet) {
    const FileLock lock(held);
    const std::optional<FileIdentity> id = IdentityOf(held);
    if (!id.has_value() || IdentityAtPath(path) != id) {
        return RollResult::LeftName;
    }
    if (!lock.Held() || !FinishHalfRolls(path, rollLimit, quiet)) {
        return RollResult::HeldOff;
    }
    int rollCount = NextRollCount(path, rollLimit);
    return RollFiles(path, rollCount, rollLimit, quiet) ? RollResult::Rolled : RollResult::Refused;
}

void FinishRollOvers(std::FILE* held, const std::string& path, int rollLimit) {
    const FileLock lock(held);
    const std::optional<FileIdentity> id = IdentityOf(held);
    if (lock.Held() && id.has_value() && IdentityAtPath(path) == id) {
        FinishHalfRolls(path, rollLimit, false);
    }
}

void SetRollStepHook(void (*hook)(RollStep step)) { gRollStepHook.store(hook); }

}  // namespace PF::Utils::LOG
