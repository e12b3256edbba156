// Rolling the log file over into its numbered copies, shared by every process of a program that appends to it, and
// finishing a roll-over that a process ended half-way.
#pragma once

#include <cstdio>
#include <string>

namespace PF::Utils::LOG {

// How many rolled copies path_1, path_2, ... exist in an unbroken run (0 when the file itself is missing).
int FindRollIndex(const std::string& path);
// One roll-over: moves the file at `path` aside, and only once it has left its name drops the oldest copy when
// `rollCount` reaches `rollLimit` (with a limit of one, the file itself) and renames each copy one up, the file
// becoming copy 1. False, having moved nothing, when the file cannot leave its name. A failed rename is told on
// standard error unless `quiet`.
bool RollFiles(const std::string& path, int& rollCount, int rollLimit, bool quiet = false);

enum class RollResult {
    Rolled,    // the file left the log's name and became copy 1 (or went, with a roll limit of one)
    Refused,   // the file cannot leave its name (RollFiles moved nothing)
    LeftName,  // the file held no longer stands at the log's name: another process rolled it over, or it was moved
    HeldOff,   // another process holds the roll: the lock of the file at the name, or of a file a roll left beside it
};

// Rolls the log file over, `held` being this process's open file of it. One process at a time rolls the file at the
// name: the one that takes its lock (flock), while the name still holds it. Every file that a roll-over moved beside
// the log and that no process holds any more (the one making it ended half-way) first becomes copy 1 in turn, the
// oldest first, so that it is newer than every copy and older than the file. Rename failures are told as RollFiles
// tells them.
RollResult RollLogFile(std::FILE* held, const std::string& path, int rollLimit, bool quiet);
// What a process does at its start with the log file it opened: the roll-overs that ended half-way are finished as
// RollLogFile finishes them; nothing when another process holds the roll.
void FinishRollOvers(std::FILE* held, const std::string& path, int rollLimit);

// The changes a roll-over makes on disk, in the order it makes them.
enum class RollStep {
    MovedAside,     // the file left the log's name for one beside it
    OldestRemoved,  // the oldest copy went, at the roll limit
    CopyMovedUp,    // a copy took the next number; the last one is the file becoming copy 1
};
// Tests end a process between two changes: while set, the hook is called after each change.
void SetRollStepHook(void (*hook)(RollStep step));

}  // namespace PF::Utils::LOG
