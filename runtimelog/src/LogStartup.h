// Library-internal steps of the start-up and close.
#pragma once

#include <functional>
#include <string>

namespace PF::Utils::LOG {

// Each takes its turn (ConfigureTurn.h), and does nothing once the library has closed for good.
// Obtains the ring block for the current mode and places the header.
bool SetupRing();
// Stops the archiver and releases the ring.
bool CloseReadThreadAndResource();
// The same as the library unloads or the program exits; every later call that changes the log's state does nothing.
// What no drop line told (lines no file could take at the last, a start that never found its folder) is said on
// standard error.
void CloseForGood();
// Inside a turn: starts the archiver writing into `directory` for the ring that `goLive` makes live (installs it,
// swaps it in or switches it on), stopping a worker still running first. The worker's file is named, and a worker
// marked due (ShmArchiver::BeginStarting), before the ring goes live: a child forked at any instant finds either no
// live ring or a worker due, which it starts into that file. Where the file cannot be named (its folder cannot be
// made) `goLive` is told so (named false) and a ring goes live all the same, with no worker, and the error is thrown:
// its lines wait there for a later start, and a child forked meanwhile tries the folder again for a worker of its own
// (ShmArchiver::Resume).
void StartArchiverFor(const std::string& directory, const std::function<void(bool named)>& goLive);

// Instants inside a reconfiguration (LogDoConfigure), a start-up or a switch of the state manager at which a child
// forked by another thread still logs.
enum class ReconfigureStep {
    FreshRingReady,   // the new ring is ready, the old one still the instance
    OldWorkerEnding,  // the old worker has written what the old ring held and is about to end, not yet joined
    OldWorkerJoined,  // the old worker has ended and been joined, the new one not yet started
    RingLive,         // a ring has gone live (StartArchiverFor), the worker due for it not yet started
    // A reconfiguration writes what the ring it replaced held and no worker wrote (ShmArchiver::WriteClosed), its file
    // open, the worker due for the new ring not yet started.
    ClosedRingWriting,
};

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
// In the library's test build, tests act at these instants (fork a child there): while set, the hook is called at each.
void SetReconfigureStepHook(void (*hook)(ReconfigureStep step));
void AtReconfigureStep(ReconfigureStep step);
#else
inline void AtReconfigureStep(ReconfigureStep) {}
#endif

}  // namespace PF::Utils::LOG
