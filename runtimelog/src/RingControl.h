// Library-internal control of the ring: the mode flag, what full-ring drops took, and the archiver's wake-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace PF::Utils::LOG {

// Sets the flag IsUPEnvironment reads: true for process-local mode, false for shared mode.
void SetUPEnvironment(bool processLocal);

// What was dropped since the last TakeDropped (by full rings, by closes that could not write what a ring held, and
// lines that found their ring closed): the lines while every dropped byte can be told apart into whole lines, bytes
// otherwise (after a read that left part of the ring behind). A new ring keeps the count for the archiver to tell.
struct Dropped {
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    bool linesKnown = true;

    bool Any() const { return bytes != 0; }
};
Dropped TakeDropped();
// Adds the bytes of `first` and then of `second` to the drops: as lines when they begin a line and end one.
void AddDropped(std::string_view first, std::string_view second, bool startsALine);
// Gives back what TakeDropped took when it could not be told.
void AddDropped(const Dropped& taken);

// Wakes the archiver before its period ends. Cheap and never waits: writers call it when the ring is past half full.
void WakeArchiver();
// The archiver's pause between drains: the whole period, or less when woken; true when woken.
bool WaitForWake(std::chrono::milliseconds period);

}  // namespace PF::Utils::LOG
