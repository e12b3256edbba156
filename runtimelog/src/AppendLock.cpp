#include "AppendLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "LockDescriptors.h"
#include "RollLock.h"

namespace PF::Utils::LOG {

namespace {

constexpr mode_t kOwnMode = 0600;
// A process that waits for its turn is woken as the one in its turn closes the lock file; it looks again after this
// at the most, for one that lets its turn go without closing it (another program).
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

// 0 when the turn was taken, else the error (EAGAIN or EACCES while another process holds it).
int TryTurn(int fd) {
    struct flock turn = TurnLock(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &turn) == 0 ? 0 : errno;
}

bool Busy(int error) { return error == EAGAIN || error == EACCES; }

}  // namespace

TurnWatch::~TurnWatch() { Release(); }

void TurnWatch::Release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TurnWatch::Watch(const std::string& name) {
    if (m_fd < 0) {
        m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    }
    // The same file watched again keeps its one watch.
    if (m_fd < 0 || ::inotify_add_watch(m_fd, name.c_str(), IN_CLOSE | IN_DONT_FOLLOW) < 0) {
        return false;
    }
    Forget();
    return true;
}

void TurnWatch::Await(std::chrono::milliseconds most) {
    pollfd ready{m_fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(most.count())) > 0) {
        Forget();
    }
}

void TurnWatch::Forget() {
    alignas(inotify_event) char events[4096];
    while (::read(m_fd, events, sizeof(events)) > 0) {
    }
}

AppendLock::AppendLock(const std::string& name, bool make, std::chrono::milliseconds wait, TurnWatch* watch) {
    struct stat status {};
    // Only a regular file is opened: opening a pipe or a device may act on it.
    if (::lstat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return;
    }
    m_fd = OpenLockDescriptor(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | (make ? O_CREAT : 0), kOwnMode);
    // One open to others is not taken: anyone who may open it could hold the turns off.
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || !WhyNotARollLock(status).empty() || (status.st_mode & 077) != 0) {
        return;
    }
    const int error = TryTurn(m_fd);
    m_held = error == 0 || (Busy(error) && AwaitTurn(name, wait, watch));
    m_waitedOut = !m_held && Busy(error);
}

bool AppendLock::AwaitTurn(const std::string& name, std::chrono::milliseconds wait, TurnWatch* watch) {
    if (wait <= std::chrono::milliseconds(0)) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Watched before the next look, so that a turn let go after it wakes the wait.
    const bool watched = watch != nullptr && watch->Watch(name);
    for (;;) {
        const int error = TryTurn(m_fd);
        if (error == 0 || !Busy(error)) {
            return error == 0;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) {
            return false;
        }
        const auto pause = std::min<std::chrono::milliseconds>(kLookAgain, left);
        if (watched) {
            watch->Await(pause);
        } else {
            std::this_thread::sleep_for(pause);
        }
    }
}

AppendLock::~AppendLock() {
    if (m_fd < 0) {
        return;
    }
    if (m_held) {
        // Ended before the close, which tells those waiting.
        struct flock end = TurnLock(F_UNLCK);
        ::fcntl(m_fd, F_OFD_SETLK, &end);
    }
    CloseLockDescriptor(m_fd);
}

}  // namespace PF::Utils::LOG
