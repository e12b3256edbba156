// Rolling the log file over into its numbered copies, shared by every process of a program that appends to it, and
// finishing a roll-over that a process ended half-way.
#pragma once

#include <cstdio>
#include <optional>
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
    Rolled,    // the file left the log's name and became a copy (or went, at the roll limit)
    Refused,   // the file cannot leave its name, or the folder refuses the roll's lock file (nothing moved)
    LeftName,  // the file held no longer stands at the log's name: another process rolled it over, or it was moved
    HeldOff,   // another process of this user holds the roll's lock
};

// What a roll-over, or the finishing of those ended half-way, found that its caller says or tries again.
struct RollNotes {
    // What to say about the roll's lock file (RollLock::Note): empty when it was used as it stood; none when it was
    // not looked at.
    std::optional<std::string> lock;
    // The first file that a roll-over left beside the log and that was not taken because another process holds its
    // lock (empty when none): a later pass tries again. None when those files were not looked at.
    std::optional<std::string> leftHeld;
};

// Rolls the log file over, `held` being this process's open file of it. One process at a time rolls the file at the
// name: the one that takes the roll's lock (RollLock.h), while the name still holds the file; it holds the file's own
// lock (flock) as well where it can have it at once, until the file is a copy. Where something that cannot be the
// roll's lock stands at its name, the roll-over goes on without it: the one process whose move takes the file from
// the name goes on. Every file that a roll-over ended half-way left beside the log takes its place among the copies
// before the file held (FinishRollOvers). The file becomes copy 1, unless a later file became a copy while it left
// the name (a process of another user, or one without the roll's lock, rolled that over): then it takes its place
// among the copies by when it was last written, as those files do. A later file that this roll-over moved from the name
// by mistake and cannot put back (another took the name meanwhile) is taken in at once as such a file. Rename
// failures are told as RollFiles tells them.
RollResult RollLogFile(std::FILE* held, const std::string& path, int rollLimit, bool quiet, RollNotes& notes);
// What a process does at its start, once it holds a file at the log's name (the copies are counted from it), and
// again while a file left beside the log is held: the roll-overs that ended half-way are finished, unless another
// process holds the roll, or there is no roll's lock to hold (roll-overs finish them then). A file a roll-over left
// beside the log is one of this user's own, not empty, that begins as the log's lines begin (scrambled in shared
// mode), whose lock no other process holds; anything else at those names is left as it is. Each takes its place among
// the copies by when it was last written (WrittenBefore), the copies staying in time order, and at the roll limit the
// oldest file goes: the oldest copy, or the file left when it is older than every copy kept.
RollNotes FinishRollOvers(const std::string& path, int rollLimit);

// The steps of a roll-over, in the order it takes them: its changes on disk, and the look before a file left beside
// the log moves.
enum class RollStep {
    MovedAside,       // the file left the log's name for one beside it
    OldestRemoved,    // the oldest copy went, at the roll limit
    CopyMovedUp,      // a copy took the next number; the last one is the file becoming a copy
    LeftoverChecked,  // a file left beside the log was found to be a half-ended roll-over's, and is about to move
};
#ifdef ZV_RUNTIMELOG_TEST_HOOKS
// In the library's test build, tests end a process between two steps, or act there: while set, the hook is called
// after each step.
void SetRollStepHook(void (*hook)(RollStep step));
#endif

}  // namespace PF::Utils::LOG
