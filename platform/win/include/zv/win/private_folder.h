// The machine-wide folder of the programs' own data ("C:\ProgramData" below the root) and, below it, folders that
// no user but this process's may change: where a program keeps what no other user may steer. The same rules tell
// whether a folder that a program works in, and everything in it, is one no user but root and this process's can
// change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zv/win/held_folder.h"

namespace zv::win {

// The folder's Windows form.
std::string ProgramDataFolder();

// What a level of a folder must be. Every level belongs to root or to this process's user and is no link.
enum class LevelRule {
    Above,    // no other user may write it, unless it is a folder of root's with the sticky bit, which keeps others
              // from renaming or removing what is not theirs
    Guarded,  // no other user may write it
    Own,      // it belongs to this user, and no other user may write it
};

// Why a user other than root and this process's could change a level, or None.
enum class Exposure { None, Link, NotAFolder, OthersOwnIt, OthersMayWriteIt, Unreadable };

// Whether a held level passes the rule.
Exposure ExposureOf(const HeldFolder& level, LevelRule rule);

// The first level that lets another user change a folder, and why.
struct FolderCheck {
    Exposure exposure = Exposure::None;
    std::string level;  // Linux form; empty when the folder passes
};

// Opens the folder at the Windows-form path, held, when no other user can change it or what leads to it: from "/"
// down every level passes as Above, the last `ownLevels` levels as Own. Missing levels are made on the way, mode
// 0755, the own ones 0700. The folder of a drive letter may be a link, as CheckGuardedFolder says. None when a level
// does not pass or cannot be made; `failed` then names that level (Linux form) and why it does not pass (None: it
// could not be made).
HeldFolder OpenPrivateFolder(std::string_view path, size_t ownLevels, FolderCheck& failed);

// Checks, changing nothing, that no user but root and this process's can change the folder at the Windows-form path:
// from "/" down every level above it passes as Above, the folder itself and every folder in it as Guarded, reached a
// level at a time and never through a link (a link in it is no folder of it). Only the folder of a drive letter may
// be a link, as a drive may stand for a folder on another volume: the levels of the folder it names are checked the
// same way, from "/" down; a link whose text is no absolute path, or holds a "." or ".." part, is refused as a link.
// Levels that do not stand yet pass: a program makes them as its own.
FolderCheck CheckGuardedFolder(std::string_view path);

// A level that a walk made: its parent, held, its name there, and the identity of the folder it made.
struct MadeLevel {
    HeldPath at;
    FileIdentity identity;
};

// The folder at the Windows-form path, reached and checked as CheckGuardedFolder does, held when it passes. Missing
// levels are made on the way (mode 0755), each checked as though it had stood; `made`, when given, gets each level
// made, from the top. None when a level does not pass (`check` names it and why) or cannot be made (`check.exposure`
// is None, `check.level` names the level).
HeldFolder OpenGuardedFolder(std::string_view path, FolderCheck& check, std::vector<MadeLevel>* made = nullptr);

// The folder at the Windows-form path, reached as CheckGuardedFolder reaches it, held when it and every level above it
// pass as CheckGuardedFolder checks them; the folders in it are not walked, and nothing is made. None when a level is
// missing or does not pass (`check` names it and why).
HeldFolder ReachGuardedFolder(std::string_view path, FolderCheck& check);

}  // namespace zv::win
