/*
 * Helpers that put a log folder into states one process cannot reach alone. Forked children act as
 * another user or hold a lock, reporting back by exit code or pipe, while the other helpers fill a
 * log to just below its roll size, redirect standard error into a file and reset the archiver
 * between cases.
 */
#include "RollFixture.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "LogConfig.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::ReadFile;

namespace fs = std::filesystem;

namespace {

std::string Line(int writer, std::int64_t sequence) { return kWriterTexts[writer] + std::to_string(sequence) + "\n"; }

// In a child process just forked: takes on the given user, with that user's group and no other.
bool BecomeUser(uid_t user) {
    // Nothing is changed when the user is already the current one, so this works without root.
    // Otherwise the groups go first, because once the user id is given up the process may no
    // longer change them.
    return user == ::geteuid() ||
           (::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0);
}

}  // namespace

// Only success or failure comes back; whatever `act` changes in memory stays in the child. A
// failed fork counts as failure.
bool AsUser(uid_t user, const std::function<bool()>& act) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(BecomeUser(user) && act() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::int64_t FillLog(const std::string& path, std::uint64_t room) {
    // Built once: a full file of them.
    static const std::string filler = [] {
        std::string lines;
        for (std::int64_t sequence = 0; lines.size() < kRollFileBytes; ++sequence) {
            lines += Line(6, sequence);
        }
        return lines;
    }();
    // The file must exist and `room` must not exceed kRollFileBytes, or the subtraction wraps.
    const std::uint64_t size = kRollFileBytes - room;
    const std::uint64_t held = fs::file_size(path);
    std::size_t cut = 0;
    std::int64_t count = 0;
    for (; held + cut < size; ++count) {
        // Advances by whole lines, so the file may pass the target by part of a line. A file
        // already that full gets nothing and the result is 0.
        cut = filler.find('\n', cut) + 1;
    }
    std::ofstream(path, std::ios::binary | std::ios::app).write(filler.data(), static_cast<std::streamsize>(cut));
    return count;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

LockHolder::LockHolder(const std::string& path, uid_t user, bool firstByte) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
        return;
    }
    m_pid = ::fork();
    // The child closes its own copy of the write end of `hold`; otherwise its read would never see
    // the end of the pipe.
    if (m_pid == 0) {
        ::close(hold[1]);
        char held = 0;
        if (BecomeUser(user)) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
            struct flock first {};
            // A shared lock is enough for a descriptor opened read-only. The descriptor stays open
            // on purpose, since closing it would release either kind of lock.
            first.l_type = F_RDLCK;
            first.l_whence = SEEK_SET;
            first.l_len = 1;
            const bool locked = firstByte ? ::fcntl(fd, F_OFD_SETLK, &first) == 0 : ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            held = fd >= 0 && locked ? 1 : 0;
        }
        // Then holds it until the other end closes.
        const bool told = ::write(ready[1], &held, 1) == 1 && ::read(hold[0], &held, 1) >= 0;
        ::_exit(told ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    m_hold = hold[1];
    char held = 0;
    // Blocks until the child has tried the lock. A child that died first gives end of file, which
    // counts as not held.
    m_held = m_pid > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
}

// Closing the pipe lets the child exit, and waiting for it means the lock is gone on return. The
// other order would hang.
LockHolder::~LockHolder() {
    ::close(m_hold);
    if (m_pid > 0) {
        ::waitpid(m_pid, nullptr, 0);
    }
}

StderrToFile::StderrToFile() : m_saved(::dup(2)) {
    std::fflush(stderr);
    const int fd = ::open((m_dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrToFile::~StderrToFile() {
    ::dup2(m_saved, 2);
    ::close(m_saved);
}

// Opens the file by name, so the write position of standard error is not disturbed.
std::string StderrToFile::Text() const { return ReadFile(m_dir / "stderr"); }

// Stops the archiver before emptying the folder and leaves starting it to the caller, so that a
// case can place files there first.
void RollTest::StartCase(int rollLimit) {
    m_archiver.Stop();
    for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
        fs::remove_all(entry.path());
    }
    m_sequence[0] = m_sequence[1] = 0;
    ConfigKeyMap()["maxFileRollNumber"] = std::to_string(rollLimit);
    m_archiver.Init();
}

}  // namespace PF::Utils::LOG::testing
