// What the roll-over tests share: another user acting in the log folder, locks held by other processes, standard
// error read while it is written, and an archiver whose log fills up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ArchiverFixture.h"
#include "testsupport/TempDir.h"

namespace PF::Utils::LOG::testing {

// A user other than the one the tests run as.
inline constexpr uid_t kOtherUser = 65534;

// Runs `act` in a child process of the given user (with that user's group and no other); true when it succeeded.
bool AsUser(uid_t user, const std::function<bool()>& act);

// Fills the file with writer 6's lines 0, 1, ... until it holds all but `room` bytes of a full file; gives how many
// lines it appended.
std::int64_t FillLog(const std::string& path, std::uint64_t room);

// The names in the folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

// While it lives, a process of the given user holds the lock (flock) of the file at `path`, opened read-only (made
// when missing), as anyone who may read a log file can; with `firstByte`, the shared lock (fcntl, of its own open file)
// of the file's first byte instead, the one the appends' turns take.
class LockHolder {
public:
    LockHolder(const std::string& path, uid_t user, bool firstByte = false);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Held() const { return m_held; }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
    bool m_held = false;
};

// While it lives, standard error goes into a file, which Text reads at any time.
class StderrToFile {
public:
    StderrToFile();
    ~StderrToFile();
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    std::string Text() const;

private:
    Varnix::Testing::TempDir m_dir;
    int m_saved;
};

class RollTest : public ArchiverTest {
protected:
    // Stops the archiver and starts the case in an empty folder with the given roll limit.
    void StartCase(int rollLimit);

    std::string Copy(int n) const { return m_path + "_" + std::to_string(n); }
};

}  // namespace PF::Utils::LOG::testing
