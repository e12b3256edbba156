// The turns that the processes of a program take to append to the log file they share.
#pragma once

#include <chrono>
#include <string>

namespace PF::Utils::LOG {

// Tells a process waiting for its turn when the lock file is closed (as one that held the turn lets it go). One is
// kept for all of a process's turns: a watch made and dropped for each wait costs the system more than a turn.
class TurnWatch {
public:
    TurnWatch() = default;
    ~TurnWatch();
    TurnWatch(const TurnWatch&) = delete;
    TurnWatch& operator=(const TurnWatch&) = delete;

    // Watches the file at `name` from now on, forgetting the closes told before; false where the system cannot.
    bool Watch(const std::string& name);
    // Returns once a close was told since Watch, or after `most`.
    void Await(std::chrono::milliseconds most);
    // Lets the watch go; the next Watch makes a new one.
    void Release();

private:
    // Reads away what was told.
    void Forget();

    int m_fd = -1;
};

// While it lives, holds the turn to append to a log where it can: a lock (fcntl, of its own open file) on the roll's
// lock file `lockName` (RollLockName of the log's path, RollLock.h), which only this user may open, and which
// roll-overs lock apart from it (flock). The processes of the program hold it while they look at the end of the log
// file and append to it, so that a line that a process killed in the middle of its write cut is ended by one of them,
// before any other appends after it. Without a lock file it holds nothing, unless `make` makes one. It waits for
// another process's turn up to `wait`, woken by `watch` (where given) as that process lets its turn go, and holds
// nothing where the wait runs out (a process stopped in its turn holds it), where the lock file is open to others (a
// roll-over makes it anew), or where something else stands at the name. A child forked meanwhile does not hold the turn
// (LockDescriptors.h).
class AppendLock {
public:
    // The name is made once by the caller: a writer takes a turn for every append, and makes no string for it.
    AppendLock(const std::string& lockName, bool make, std::chrono::milliseconds wait, TurnWatch* watch = nullptr);
    // Ends the turn.
    ~AppendLock();
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

    // True when another process held the turn for the whole wait.
    bool WaitedOut() const { return m_waitedOut; }

private:
    // Takes the turn once it is let go, up to `wait`: true when it did.
    bool AwaitTurn(const std::string& name, std::chrono::milliseconds wait, TurnWatch* watch);

    int m_fd = -1;
    bool m_held = false;
    bool m_waitedOut = false;
};

}  // namespace PF::Utils::LOG
