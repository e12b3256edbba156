// Library-internal steps of the start-up and close.
#pragma once

namespace PF::Utils::LOG {

// Each takes its turn (ConfigureTurn.h), and does nothing once the library has closed for good.
// Obtains the ring block for the current mode and places the header.
bool SetupRing();
// Stops the archiver and releases the ring.
bool CloseReadThreadAndResource();
// The same as the library unloads or the program exits; every later call that changes the log's state does nothing.
void CloseForGood();

// Instants inside a reconfiguration (LogDoConfigure) at which a child forked by another thread still logs.
enum class ReconfigureStep {
    FreshRingReady,   // the new ring is ready, the old one still the instance
    OldWorkerEnding,  // the old worker has written what the old ring held and is about to end, not yet joined
    OldWorkerJoined,  // the old worker has ended and been joined, the new one not yet started
};

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
// In the library's test build, tests act at these instants (fork a child there): while set, the hook is called at each.
void SetReconfigureStepHook(void (*hook)(ReconfigureStep step));
void AtReconfigureStep(ReconfigureStep step);
#else
inline void AtReconfigureStep(ReconfigureStep) {}
#endif

}  // namespace PF::Utils::LOG
