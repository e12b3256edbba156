#include "LogRoll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "LeftFiles.h"
#include "LinuxSystem.h"
#include "RollLock.h"

namespace PF::Utils::LOG {

namespace {

// How many free names beside the log a roll-over tries before it gives up: each is taken only by someone who makes
// one between the look at the folder and the move.
constexpr int kAsideTries = 20;

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
std::atomic<void (*)(RollStep)> gRollStepHook{nullptr};
#endif

void Passed([[maybe_unused]] RollStep step) {
#ifdef ZV_RUNTIMELOG_TEST_HOOKS
    if (const auto hook = gRollStepHook.load(std::memory_order_relaxed)) {
        hook(step);
    }
#endif
}

std::string RolledName(const std::string& path, int index) {
    return index == 0 ? path : path + "_" + std::to_string(index);
}

void TellRenameFailure(int error, bool quiet) {
    if (!quiet) {
        std::cerr << "Rename Fail errno msg: " << ErrorText(error) << std::endl;
    }
}

// True when the path's status can be read.
bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

// How many copies path_1, path_2, ... exist in an unbroken run.
int CopiesOnDisk(const std::string& path) {
    int n = 0;
    while (PathExists(RolledName(path, n + 1))) {
        ++n;
    }
    return n;
}

// Renames `from` to `to` where nothing stands at `to`; gives 0, or the error number. On a file system that cannot
// rename without replacing, `to` is used only when nothing stands there, link or otherwise, at the look just before
// the rename; the roll's lock keeps this program's other processes from making one in between, but one that someone
// else who may write the folder makes then is written over.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return errno;
    }
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        return EEXIST;
    }
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves the file at `from` to a name beside the log at `path` where none stands (AsideName), where it waits while the
// copies move up: a name that stands is never written over, and whatever stands at some of them, there are others.
// False, with errno, when the file does not move.
bool MoveAside(const std::string& path, const std::string& from, std::string& aside) {
    const std::vector<int> taken = AsideNamesTaken(path);
    auto next = taken.begin();
    int tries = 0;
    for (int n = 0; tries < kAsideTries; ++n) {
        if (next != taken.end() && *next == n) {
            ++next;
            continue;
        }
        ++tries;
        aside = AsideName(path, n);
        const int error = RenameNoReplace(from, aside);
        if (error == 0) {
            return true;
        }
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

enum class InHand {
    Taken,     // the file checked waits at the roll-over's own name
    Missed,    // the file checked no longer stood at its name: nothing, or another file put back there, stood there
    Stranded,  // another file stood there, and it could not be put back: another took the name meanwhile
    Failed,    // nothing moved (errno tells why)
};

// Takes the file checked at `from`, which `expected` names, in hand: moves what stands at `from` to a name of the
// roll-over's own beside the log (MoveAside), and keeps it there only when it is the file checked. Another file that
// was put at `from` since the check is put back there, or, where that name has been taken meanwhile, left where it
// now stands, as a file a roll-over left. Only once a file is in hand do the copies move up for it.
InHand TakeInHand(const std::string& path, const std::string& from, const FileIdentity& expected, std::string& aside) {
    if (!MoveAside(path, from, aside)) {
        return errno == ENOENT ? InHand::Missed : InHand::Failed;
    }
    if (IdentityAtPath(aside) == expected) {
        return InHand::Taken;
    }
    return RenameNoReplace(aside, from) == 0 ? InHand::Missed : InHand::Stranded;
}

// The file waiting at `aside` becomes copy `position` (1, the newest, for the file a roll-over just moved): when
// `rollCount` reaches `rollLimit` the oldest file goes first, the oldest copy or, when the file waiting is older than
// every copy kept (always with a limit of one), that file itself; then each copy from `position` on moves one up. A
// failed rename is told once, and the others go on.
void PlaceCopy(const std::string& path, const std::string& aside, int position, int& rollCount, int rollLimit,
               bool quiet) {
    if (rollCount >= rollLimit) {
        const bool asideOldest = position >= rollCount;
        std::remove((asideOldest ? aside : RolledName(path, rollCount - 1)).c_str());
        --rollCount;
        Passed(RollStep::OldestRemoved);
        if (asideOldest) {
            return;
        }
    }
    int renameError = 0;
    for (int k = rollCount; k >= position; --k) {
        const std::string from = k == position ? aside : RolledName(path, k - 1);
        if (std::rename(from.c_str(), RolledName(path, k).c_str()) != 0) {
            renameError = errno;
        }
        Passed(RollStep::CopyMovedUp);
    }
    if (renameError != 0) {
        TellRenameFailure(renameError, quiet);
    }
}

// The roll count of the next roll-over: the copies on disk, as every process of this program sees them, within the
// limit.
int NextRollCount(const std::string& path, int rollLimit) { return std::min(CopiesOnDisk(path), rollLimit - 1) + 1; }

// True when the file last written at `modified` is newer than the copy at `name`: unless the copy was written later. A
// copy written in the same tick of the file system's clock became a copy first.
bool NewerThanCopy(const std::timespec& modified, const std::string& name) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) != 0 || !WrittenBefore(modified, status.st_mtim);
}

// Where a file last written at `modified` stands among the copies 1 ... `copies`: after each one written later, up to
// the first that was not.
int PlaceAmongCopies(const std::string& path, const std::timespec& modified, int copies) {
    int position = 1;
    while (position <= copies && !NewerThanCopy(modified, RolledName(path, position))) {
        ++position;
    }
    return position;
}

// Takes the files that roll-overs ended half-way left beside the log (`left`) into the numbered copies, the oldest
// first, each where the time it was last written puts it. Run by the one process of the program that may move copies
// now. Gives the first file left that was not taken because another process holds it, or nothing.
std::string FinishHalfRolls(const std::string& path, const LeftFiles& left, int rollLimit, bool quiet) {
    for (const LeftFile& file : left.Files()) {
        Passed(RollStep::LeftoverChecked);
        std::string inHand;
        if (TakeInHand(path, file.name, file.id, inHand) != InHand::Taken) {
            continue;
        }
        int rollCount = NextRollCount(path, rollLimit);
        const int position = PlaceAmongCopies(path, file.modified, rollCount - 1);
        PlaceCopy(path, inHand, position, rollCount, rollLimit, quiet);
    }
    return left.FirstHeld();
}

}  // namespace

int FindRollIndex(const std::string& path) { return PathExists(path) ? CopiesOnDisk(path) : 0; }

bool RollFiles(const std::string& path, int& rollCount, int rollLimit, bool quiet) {
    // The file leaves its name first: a file that cannot be moved (a read-only or sticky folder, a file the system
    // keeps in place) leaves every copy where it is.
    std::string aside;
    if (!MoveAside(path, path, aside)) {
        TellRenameFailure(errno, quiet);
        return false;
    }
    Passed(RollStep::MovedAside);
    PlaceCopy(path, aside, 1, rollCount, rollLimit, quiet);
    return true;
}

RollResult RollLogFile(std::FILE* held, const std::string& path, int rollLimit, bool quiet, RollNotes& notes) {
    const RollLock lock(path);
    notes.lock = lock.Note();
    const std::optional<FileIdentity> id = IdentityOf(held);
    if (!id.has_value() || IdentityAtPath(path) != id) {
        return RollResult::LeftName;
    }
    switch (lock.Get()) {
        case RollLock::State::Busy:
            return RollResult::HeldOff;
        case RollLock::State::NotMade:
            // A folder that refuses a new file refuses the roll's renames as well.
            TellRenameFailure(lock.Error(), quiet);
            return RollResult::Refused;
        case RollLock::State::Held:
        case RollLock::State::Unusable:
            break;
    }
    // Held where it can be had at once, until the file is a copy: a process of the library's earlier version, which
    // rolls over only the file whose lock it holds and leaves a file beside the log alone while another process holds
    // its lock, neither rolls this file over nor takes it meanwhile. Anyone who may read the log can hold it, so a
    // roll-over goes on without it.
    const FileFlock moving(path, *id);
    const bool locked = lock.Get() == RollLock::State::Held;
    if (locked) {
        notes.leftHeld = FinishHalfRolls(path, LeftFiles(path), rollLimit, quiet);
    }
    // The newest copy as the file leaves the name: while it stays copy 1, no roll-over came in between, and the file
    // is the newest.
    const std::optional<FileIdentity> newest = IdentityAtPath(RolledName(path, 1));
    std::string aside;
    switch (TakeInHand(path, path, *id, aside)) {
        case InHand::Taken:
            break;
        case InHand::Missed:
            return RollResult::LeftName;
        case InHand::Stranded:
            // The file that took the name after this one stood at it until this move: the move that took it finishes
            // it, at once, as a file a roll-over left.
            notes.leftHeld = FinishHalfRolls(path, LeftFiles(path), rollLimit, quiet);
            return RollResult::LeftName;
        case InHand::Failed:
            TellRenameFailure(errno, quiet);
            return RollResult::Refused;
    }
    Passed(RollStep::MovedAside);
    if (!locked) {
        // Without the roll's lock, the one process whose move took the file from the name finishes them, once it has
        // the file in hand: no other process of the program moves copies for this roll-over.
        notes.leftHeld = FinishHalfRolls(path, LeftFiles(path, id), rollLimit, quiet);
    }
    int rollCount = NextRollCount(path, rollLimit);
    int position = 1;
    // Otherwise another process, of another user or without the roll's lock, rolled a later file over since this one
    // left the name (or a file a roll-over left took its place): the file takes its place by when it was last written.
    struct stat status {};
    if (IdentityAtPath(RolledName(path, 1)) != newest && ::fstat(::fileno(held), &status) == 0) {
        position = PlaceAmongCopies(path, status.st_mtim, rollCount - 1);
    }
    PlaceCopy(path, aside, position, rollCount, rollLimit, quiet);
    return RollResult::Rolled;
}

RollNotes FinishRollOvers(const std::string& path, int rollLimit) {
    RollNotes notes;
    const LeftFiles left(path);
    notes.leftHeld = left.FirstHeld();
    // The lock file is made only when there is something to finish; one that stands is taken all the same, so that
    // what a kill left of a new lock file made for it is taken back (RollLock).
    if (left.Files().empty() && !PathExists(RollLockName(path))) {
        return notes;
    }
    const RollLock lock(path);
    notes.lock = lock.Note();
    if (lock.Get() == RollLock::State::Held) {
        notes.leftHeld = FinishHalfRolls(path, left, rollLimit, false);
    }
    return notes;
}

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
void SetRollStepHook(void (*hook)(RollStep step)) { gRollStepHook.store(hook); }
#endif

}  // namespace PF::Utils::LOG
