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
#include <string_view>
#include <system_error>
#include <vector>

#include "LinuxSystem.h"
#include "ShmArchiver.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

namespace {

// The names beside the log a roll-over moves the file to: ".rolling", ".rolling.1" and on.
constexpr int kAsideNames = 20;
// How a line of the log begins: its time to the millisecond (compared as text: the later, the greater), three more
// digits or none, then the thread's number between bars.
constexpr std::string_view kTimeForm = "0000-00-00 00:00:00.000";
constexpr std::size_t kLineHeadBytes = 64;

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
std::atomic<void (*)(RollStep)> gRollStepHook{nullptr};
#endif

void Passed([[maybe_unused]] RollStep step) {
#ifdef ZV_RUNTIMELOG_TEST_HOOKS
    if (const auto hook = gRollStepHook.load(std::memory_order_relaxed)) {
        hook(step);
    }
#endif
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

// True when something, a link included, stands at the path.
bool NameStands(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Counts the digits at `at` on, up to `most`.
std::size_t DigitsAt(std::string_view text, std::size_t at, std::size_t most) {
    std::size_t n = 0;
    while (n < most && at + n < text.size() && IsDigit(text[at + n])) {
        ++n;
    }
    return n;
}

// The time of the line that `head` begins, when it begins as the log's lines do.
std::optional<std::string_view> LineTime(std::string_view head) {
    if (head.size() < kTimeForm.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kTimeForm.size(); ++i) {
        if (kTimeForm[i] == '0' ? !IsDigit(head[i]) : head[i] != kTimeForm[i]) {
            return std::nullopt;
        }
    }
    std::size_t at = kTimeForm.size();
    const std::size_t microseconds = DigitsAt(head, at, 3);
    if (microseconds != 0 && microseconds != 3) {
        return std::nullopt;
    }
    at += microseconds;
    if (at >= head.size() || head[at] != '|') {
        return std::nullopt;
    }
    const std::size_t thread = DigitsAt(head, at + 1, 10);
    at += 1 + thread;
    if (thread == 0 || at >= head.size() || head[at] != '|') {
        return std::nullopt;
    }
    return head.substr(0, kTimeForm.size());
}

// The time of the open file's first line, read as the log writes it (scrambled in shared mode); none when the file
// does not begin as the log's lines do.
std::optional<std::string> FirstLineTime(int fd) {
    char head[kLineHeadBytes];
    const ssize_t n = ::pread(fd, head, sizeof(head), 0);
    if (n <= 0) {
        return std::nullopt;
    }
    if (!IsUPEnvironment()) {
        ScrambleBytes(head, static_cast<int>(n));
    }
    const std::optional<std::string_view> time = LineTime(std::string_view(head, static_cast<std::size_t>(n)));
    return time.has_value() ? std::optional<std::string>(*time) : std::nullopt;
}

// The time of the first line of the copy at `name`; none when it cannot be read or does not begin as a line does.
std::optional<std::string> CopyTime(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> time = FirstLineTime(fd);
    ::close(fd);
    return time;
}

// Moves the file from its name to one beside it where none stands, and where it waits while the copies move up: a
// name that stands is never written over, and blocks the roll only when all of them are taken (anyone who may write
// the folder can make one). On a file system that cannot rename without replacing, a name is used only when nothing
// stands there, link or otherwise, at the look just before the rename; the roll's lock keeps this program's other
// processes from making one in between, but one that someone else who may write the folder makes then is written
// over. False, with errno, when the file does not move.
bool MoveAside(const std::string& path, std::string& aside) {
    for (int n = 0; n < kAsideNames; ++n) {
        aside = AsideName(path, n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        const int error = errno;
        if (error == EINVAL && !NameStands(aside)) {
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

// The file waiting at `aside` becomes copy `position` (1, the newest, for the file a roll-over just moved): when
// `rollCount` reaches `rollLimit` the oldest file goes first, the oldest copy or, when the file waiting is older than
// every copy kept (always with a limit of one), that file itself; then each copy from `position` on moves one up. A
// failed rename is told once, and the others go on.
void PlaceCopy(const std::string& path, const std::string& aside, int position, int& rollCount, int rollLimit,
               bool quiet) {
    if (rollCount >= rollLimit) {
        const bool asideOldest = position >= rollCount;
        std::remove((asideOldest ? aside : RolledName(path, rollCount - 1)).c_str());
        --rollCount;
        Passed(RollStep::OldestRemoved);
        if (asideOldest) {
            return;
        }
    }
    int renameError = 0;
    for (int k = rollCount; k >= position; --k) {
        const std::string from = k == position ? aside : RolledName(path, k - 1);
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

// Where a file that began at `time` stands among the copies 1 ... `copies`: after each one that began later, up to
// the first that did not or whose time is not known.
int PlaceAmongCopies(const std::string& path, const std::string& time, int copies) {
    int position = 1;
    for (; position <= copies; ++position) {
        const std::optional<std::string> copyTime = CopyTime(RolledName(path, position));
        if (!copyTime.has_value() || !(time < *copyTime)) {
            break;
        }
    }
    return position;
}

// A file that a roll-over ended half-way left beside the log.
struct LeftFile {
    std::string name;
    std::string firstTime;
    std::timespec modified{};
    FileIdentity id{};
};

// The file at `name` when it is one that a roll-over of this log ended half-way left there: a regular file with one
// name, of this user's own, not empty, beginning as the log's lines begin.
std::optional<LeftFile> FindLeftFile(const std::string& name) {
    struct stat before {};
    if (::lstat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_uid != ::geteuid() ||
        before.st_size == 0) {
        return std::nullopt;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<LeftFile> found;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid() &&
        status.st_size != 0) {
        if (std::optional<std::string> time = FirstLineTime(fd)) {
            found = LeftFile{name,
                             std::move(*time),
                             status.st_mtim,
                             {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}};
        }
    }
    ::close(fd);
    return found;
}

std::vector<LeftFile> FindLeftFiles(const std::string& path) {
    std::vector<LeftFile> files;
    for (int n = 0; n < kAsideNames; ++n) {
        if (std::optional<LeftFile> file = FindLeftFile(AsideName(path, n))) {
            files.push_back(std::move(*file));
        }
    }
    return files;
}

// Takes every file that roll-overs ended half-way left beside the log into the numbered copies, the oldest first (by
// its first line, then by when it was last written), each where its time puts it. Run by the process that holds the
// roll's lock: no roll-over of another process is under way.
void FinishHalfRolls(const std::string& path, int rollLimit, bool quiet) {
    std::vector<LeftFile> left = FindLeftFiles(path);
    std::stable_sort(left.begin(), left.end(), [](const LeftFile& a, const LeftFile& b) {
        if (a.firstTime != b.firstTime) {
            return a.firstTime < b.firstTime;
        }
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                      : a.modified.tv_nsec < b.modified.tv_nsec;
    });
    for (const LeftFile& file : left) {
        // Only the file that was checked moves: one put at its name since is left as it stands.
        if (IdentityAtPath(file.name) != file.id) {
            continue;
        }
        Passed(RollStep::LeftoverChecked);
        int rollCount = NextRollCount(path, rollLimit);
        const int position = PlaceAmongCopies(path, file.firstTime, rollCount - 1);
        PlaceCopy(path, file.name, position, rollCount, rollLimit, quiet);
    }
}

// While it lives, holds the roll's lock when it can: the exclusive lock (flock) of the lock file, a regular file with
// one name that only this user may open. Another user can neither open it nor make one in its place where they may
// not write the folder.
class RollLock {
public:
    enum class State {
        Held,     // this process holds the roll (a file system without such locks grants it)
        Busy,     // another process holds it, or the lock file was replaced meanwhile
        NotOwn,   // what stands at the lock's name is not this user's own lock file
        NotMade,  // no lock file stands and none can be made (error() tells why)
    };

    explicit RollLock(const std::string& path) : m_name(RollLockName(path)) {
        m_fd = ::open(m_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = errno;
            m_state = NameStands(m_name) ? State::NotOwn : State::NotMade;
            return;
        }
        struct stat status {};
        if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
            status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
            m_state = State::NotOwn;
            return;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            m_state = State::Busy;
            return;
        }
        const FileIdentity id{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
        m_state = IdentityAtPath(m_name) == id ? State::Held : State::Busy;
    }
    // Closing the file lets the lock go.
    ~RollLock() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RollLock(const RollLock&) = delete;
    RollLock& operator=(const RollLock&) = delete;

    State Get() const { return m_state; }
    int Error() const { return m_error; }

private:
    std::string m_name;
    int m_fd = -1;
    int m_error = 0;
    State m_state = State::NotMade;
};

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
    PlaceCopy(path, aside, 1, rollCount, rollLimit, quiet);
    return true;
}

std::string RollLockName(const std::string& path) { return path + ".lock"; }

RollResult RollLogFile(std::FILE* held, const std::string& path, int rollLimit, bool quiet) {
    const RollLock lock(path);
    const std::optional<FileIdentity> id = IdentityOf(held);
    if (!id.has_value() || IdentityAtPath(path) != id) {
        return RollResult::LeftName;
    }
    switch (lock.Get()) {
        case RollLock::State::Busy:
            return RollResult::HeldOff;
        case RollLock::State::NotOwn:
            return RollResult::NoLock;
        case RollLock::State::NotMade:
            // A folder that refuses a new file refuses the roll's renames as well.
            TellRenameFailure(lock.Error(), quiet);
            return RollResult::Refused;
        case RollLock::State::Held:
            break;
    }
    FinishHalfRolls(path, rollLimit, quiet);
    int rollCount = NextRollCount(path, rollLimit);
    return RollFiles(path, rollCount, rollLimit, quiet) ? RollResult::Rolled : RollResult::Refused;
}

void FinishRollOvers(const std::string& path, int rollLimit) {
    // The lock file is made only when there is something to finish.
    if (FindLeftFiles(path).empty()) {
        return;
    }
    const RollLock lock(path);
    if (lock.Get() == RollLock::State::Held) {
        FinishHalfRolls(path, rollLimit, false);
    }
}

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
void SetRollStepHook(void (*hook)(RollStep step)) { gRollStepHook.store(hook); }
#endif

}  // namespace PF::Utils::LOG
