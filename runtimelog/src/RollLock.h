// The locks a roll-over of the log file holds: the roll's lock file beside the log, which only the program's user may
// open, and the lock (flock) of the file it moves, which processes of the library's earlier version look for.
#pragma once

#include <string>

#include "LinuxSystem.h"

struct stat;

namespace PF::Utils::LOG {

// The roll-overs' lock of the log at `path`: a file beside it that only the program's own user may open.
std::string RollLockName(const std::string& path);
// Why what stands at the roll's lock's name, of this status, cannot be that lock; empty when it can: it is this user's
// own regular file with one name.
std::string WhyNotARollLock(const struct stat& status);

// While it lives, holds the roll's lock when it can: the exclusive lock (flock) of the lock file, a regular file with
// one name, of this user's own, that only this user may open. Another user can neither open it nor hold it; one who
// may write the folder can put something else at its name, which is then not used. Once held, it takes back what a
// kill left of a lock file being made anew (TakeBackLeftMakes).
class RollLock {
public:
    enum class State {
        Held,      // this process holds the roll (a file system without such locks grants it)
        Busy,      // another process holds it, or the lock file was replaced meanwhile
        Unusable,  // what stands at the lock's name cannot be the roll's lock (Note tells why)
        NotMade,   // no lock file stands and none can be made (Error tells why)
    };

    explicit RollLock(const std::string& path);
    // Closing the file lets the lock go.
    ~RollLock();
    RollLock(const RollLock&) = delete;
    RollLock& operator=(const RollLock&) = delete;

    State Get() const { return m_state; }
    int Error() const { return m_error; }
    // What to say about the lock file: why it is not used, or that its mode was set back to this user's alone; empty
    // when it was used as it stood, or none could be made.
    const std::string& Note() const { return m_note; }

private:
    // Opens the lock file, making it where nothing stands, unless something that cannot be it stands there.
    void Open();
    // Puts a new lock file of this user's alone (mode 0600) in place of the open one, of this `status`, which others
    // may open: a mode set back would leave the files they opened meanwhile theirs to lock. Once it is in place,
    // `status` is the new file's.
    bool MakeAnew(struct stat& status);
    void NotUsed(const std::string& why);

    std::string m_name;
    int m_fd = -1;
    int m_error = 0;
    State m_state = State::NotMade;
    std::string m_note;
};

// While it lives, holds the lock (flock) of the file at `path` where that is still `file` and its lock can be had at
// once: it never waits for it. The lock is of an open file of its own, which a child forked meanwhile does not keep.
class FileFlock {
public:
    FileFlock(const std::string& path, const FileIdentity& file);
    ~FileFlock();
    FileFlock(const FileFlock&) = delete;
    FileFlock& operator=(const FileFlock&) = delete;

private:
    int m_fd;
};

}  // namespace PF::Utils::LOG
