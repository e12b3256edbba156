// The files that roll-overs of the log file ended half-way left beside the log, at the names a roll-over moves the
// file to, and the names themselves.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "LinuxSystem.h"

namespace PF::Utils::LOG {

// The names beside the log a roll-over moves the file to: ".rolling", ".rolling.1" and on.
std::string AsideName(const std::string& path, int n);
// The numbers of the names beside the log at `path` that something stands at, in rising order.
std::vector<int> AsideNamesTaken(const std::string& path);

// The order of the log's files: one written last before another is older. A file stands at the log's name until the
// next one does, and its last lines go in as the processes that hold it find that it left the name, before they write
// into the next; the time of a line tells when it was logged, not when it went in, and a process that stalled, or
// whose ring filled, writes older lines into a newer file.
bool WrittenBefore(const std::timespec& a, const std::timespec& b);

// A file that a roll-over ended half-way left beside the log.
struct LeftFile {
    std::string name;
    std::timespec modified{};
    FileIdentity id{};
    int fd = -1;
};

// While it lives, holds the files that roll-overs ended half-way left beside the log at `path`, each open and locked
// (flock), oldest first (by when each was last written). Such a file is a regular file with one
// name, of this user's own, not empty, that begins as the log's lines begin; anything else at those names is left as
// it stands. A file whose lock another process holds is not taken: a roll-over under way holds the file it moves (the
// library's earlier version waits for no other lock), or someone else holds it for now.
class LeftFiles {
public:
    // `skip`: a file not to take, the one the roll-over looking moves itself.
    explicit LeftFiles(const std::string& path, std::optional<FileIdentity> skip = std::nullopt);
    // Closing the files lets their locks go.
    ~LeftFiles();
    LeftFiles(const LeftFiles&) = delete;
    LeftFiles& operator=(const LeftFiles&) = delete;

    const std::vector<LeftFile>& Files() const { return m_files; }
    // The first file left beside the log that was not taken because another process holds its lock; empty when none.
    const std::string& FirstHeld() const { return m_firstHeld; }

private:
    std::vector<LeftFile> m_files;
    std::string m_firstHeld;
};

}  // namespace PF::Utils::LOG
