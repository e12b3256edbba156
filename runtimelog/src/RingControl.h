// Library-internal control of the ring: the mode flag, what drops took, and the archiver's wake-up and resumption.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace PF::Utils::LOG {

// Sets the flag IsUPEnvironment reads: true for process-local mode, false for shared mode.
void SetUPEnvironment(bool processLocal);

// What was dropped since the last TakeDropped, of one cause: the lines while every dropped byte can be told apart
// into whole lines, bytes otherwise (after a read that left part of the ring behind). A new ring keeps the count for
// the archiver to tell.
struct Dropped {
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    bool linesKnown = true;

    bool Any() const { return bytes != 0; }
};
// Why bytes were dropped: the ring was full, the log was closed after the statement's gate, or the log file did not
// take them (no file could be had at the log's name, its folder not made among the reasons, or a write failed).
enum class DropCause { Ring, Closed, File };
struct Drops {
    Dropped ring;
    Dropped closed;
    Dropped file;

    bool Any() const { return ring.Any() || closed.Any() || file.Any(); }
};
Drops TakeDropped();
// Adds the bytes of `first` and then of `second` to the drops of `cause`: as lines when they begin a line and end one.
void AddDropped(std::string_view first, std::string_view second, bool startsALine, DropCause cause);
// Gives back what TakeDropped took when it could not be told.
void AddDropped(const Drops& taken);

// In a child forked without exec from a process whose archiver was running (which the child does not have), starts the
// child's own, into the same file; where it cannot start, the child's logging is switched off and that is said on
// standard error. The first statement of such a child calls it, inside the ring. False, having done nothing, while
// another thread's call that changes the log's state is under way (ConfigureTurn.h), which may be waiting for the
// statement to leave the ring: a later statement calls it again.
bool ResumeInForkedChild() noexcept;

// Made as the library loads (LibraryLifetime) rather than at a first use, as every object of the library that lives
// until it unloads: a first use is made under the C++ runtime's guard, which a child forked without exec finds held
// for good when another thread of its parent was making it at the fork.
void KeepArchiverWake();
// Wakes the archiver before its period ends. Cheap and never waits: writers call it when the ring is past half full.
void WakeArchiver();
// The archiver's pause between drains: the whole period, or less when woken; true when woken.
bool WaitForWake(std::chrono::milliseconds period);

}  // namespace PF::Utils::LOG
