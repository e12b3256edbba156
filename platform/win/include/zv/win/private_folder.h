// The machine-wide folder of the programs' own data ("C:\ProgramData" below the root) and, below it, folders that
// no user but this process's may change: where a program keeps what no other user may steer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zv/win/held_folder.h"

namespace zv::win {

// The folder's Windows form.
std::string ProgramDataFolder();

// Opens the folder at the Windows-form path, held, when no other user can change it or what leads to it: from "/"
// down every level belongs to root or to this process's user, is no link, and no other user may write it, unless it
// is a folder of root's with the sticky bit; the last `ownLevels` levels belong to this user alone. Missing levels
// are made on the way, mode 0755, the own ones 0700. None when a level does not pass or cannot be made; `failed` then
// names that level (Linux form).
HeldFolder OpenPrivateFolder(std::string_view path, size_t ownLevels, std::string& failed);

}  // namespace zv::win
