#include "RollLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "LinuxSystem.h"
#include "LockDescriptors.h"

namespace PF::Utils::LOG {

namespace {

constexpr mode_t kOwnMode = 0600;
constexpr const char* kNotUsed = "log roll lock not used: ";
constexpr const char* kGoOnWithout = "; roll-overs go on without it";
constexpr const char* kModeSetBack = "log roll lock ";

// A mode as ls and chmod write it: four octal digits.
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

// A file with a second name may be another file as well, where its owner locks it for something else or another user
// linked it there: it is neither used nor changed.
std::string WhyNotARollLock(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) {
        return "is a link";
    }
    if (S_ISDIR(status.st_mode)) {
        return "is a folder";
    }
    if (!S_ISREG(status.st_mode)) {
        return "is not a regular file";
    }
    if (status.st_uid != ::geteuid()) {
        return "is another user's";
    }
    if (status.st_nlink != 1) {
        return "has " + std::to_string(status.st_nlink) + " names (hard links), so it may be another file as well";
    }
    return {};
}

std::string RollLockName(const std::string& path) { return path + ".lock"; }

RollLock::RollLock(const std::string& path) : m_name(RollLockName(path)) {
    Open();
    if (m_fd < 0) {
        return;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        m_error = errno;
        NotUsed("cannot be read: " + ErrorText(m_error));
        return;
    }
    if (const std::string why = WhyNotARollLock(status); !why.empty()) {
        NotUsed(why);
        return;
    }
    if ((status.st_mode & 077) != 0 && !MakeAnew(status)) {
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_state = State::Busy;
        return;
    }
    m_state = IdentityAtPath(m_name) == IdentityOfStatus(status) ? State::Held : State::Busy;
    // No other process makes a lock file anew meanwhile: it would hold the one at the name.
    if (m_state == State::Held) {
        TakeBackLeftMakes(m_name);
    }
}

RollLock::~RollLock() { CloseLockDescriptor(m_fd); }

void RollLock::Open() {
    struct stat status {};
    // Only a regular file is opened: opening a pipe or a device may act on it.
    if (::lstat(m_name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        NotUsed(WhyNotARollLock(status));
        return;
    }
    m_fd = OpenLockDescriptor(m_name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, kOwnMode);
    if (m_fd >= 0) {
        return;
    }
    m_error = errno;
    if (::lstat(m_name.c_str(), &status) != 0) {
        m_state = State::NotMade;
        return;
    }
    const std::string why = WhyNotARollLock(status);
    NotUsed(!why.empty() ? why : "cannot be opened (mode " + ModeText(status.st_mode) + "): " + ErrorText(m_error));
}

bool RollLock::MakeAnew(struct stat& status) {
    const std::string was = "(mode " + ModeText(status.st_mode) + ")";
    // Made anew only by the one process that holds it while it stands at the name: one that holds it under way keeps
    // it until it lets go.
    if ((::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
        IdentityAtPath(m_name) != IdentityOfStatus(status)) {
        m_state = State::Busy;
        return false;
    }
    std::string made;
    const int fd = MakeLockDescriptor(m_name, made);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0 ||
        std::rename(made.c_str(), m_name.c_str()) != 0) {
        m_error = errno;
        if (fd >= 0) {
            ::unlink(made.c_str());
            CloseLockDescriptor(fd);
        }
        NotUsed("is open to others " + was + " and cannot be made anew with mode " + ModeText(kOwnMode) + ": " +
                ErrorText(m_error));
        return false;
    }
    CloseLockDescriptor(m_fd);
    m_fd = fd;
    m_note = kModeSetBack + m_name + " was open to others " + was + ": set back to " + ModeText(kOwnMode);
    return true;
}

void RollLock::NotUsed(const std::string& why) {
    m_state = State::Unusable;
    m_note = kNotUsed + m_name + " " + why + kGoOnWithout;
}

FileFlock::FileFlock(const std::string& path, const FileIdentity& file)
    : m_fd(OpenLockDescriptor(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK)) {
    struct stat status {};
    if (m_fd >= 0 &&
        (::fstat(m_fd, &status) != 0 || IdentityOfStatus(status) != file || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)) {
        CloseLockDescriptor(m_fd);
        m_fd = -1;
    }
}

FileFlock::~FileFlock() { CloseLockDescriptor(m_fd); }

}  // namespace PF::Utils::LOG
