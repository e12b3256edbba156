#include "AppendLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "RollLock.h"

namespace PF::Utils::LOG {

namespace {

constexpr mode_t kOwnMode = 0600;
// How often a process waiting for its turn looks again: another's append takes a few milliseconds.
constexpr auto kLookAgain = std::chrono::milliseconds(1);

// The turn is the lock of the lock file's first byte.
struct flock TurnLock(short type) {
    struct flock turn {};
    turn.l_type = type;
    turn.l_whence = SEEK_SET;
    turn.l_start = 0;
    turn.l_len = 1;
    return turn;
}

}  // namespace

AppendLock::AppendLock(const std::string& path, bool make, std::chrono::milliseconds wait) {
    const std::string name = RollLockName(path);
    struct stat status {};
    // Only a regular file is opened: opening a pipe or a device may act on it.
    if (::lstat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return;
    }
    m_fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (make ? O_CREAT : 0), kOwnMode);
    // One open to others is not taken: anyone who may open it could hold the turns off.
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || !WhyNotARollLock(status).empty() || (status.st_mode & 077) != 0) {
        return;
    }
    struct flock turn = TurnLock(F_WRLCK);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::fcntl(m_fd, F_OFD_SETLK, &turn) != 0) {
        if (errno != EAGAIN && errno != EACCES) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_waitedOut = true;
            return;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    m_held = true;
}

AppendLock::~AppendLock() {
    if (m_fd < 0) {
        return;
    }
    if (m_held) {
        // Ended here, not by the close: a child forked meanwhile holds the open file as well.
        struct flock end = TurnLock(F_UNLCK);
        ::fcntl(m_fd, F_OFD_SETLK, &end);
    }
    ::close(m_fd);
}

}  // namespace PF::Utils::LOG
