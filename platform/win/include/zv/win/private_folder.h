// The machine-wide folder of the programs' own data ("C:\ProgramData" below the root) and, below it, folders and
// files that only this process's user may write: where a program keeps what no other user may change. Paths are in
// Windows form.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zv::win {

// Windows form of the folder, created when missing; empty when it cannot be had.
std::string ProgramDataFolder();

// Creates the folder for this user alone (its parent must exist), or finds it so; false otherwise.
bool MakePrivateFolder(std::string_view path);
// Whether what stands at the path is a folder or plain file of this user that no other user may write, and not a
// link.
bool IsPrivate(std::string_view path);
// A new file for writing that only this user may read and write, in place of whatever file, link or pipe stood at
// the path (a link goes as a link).
std::FILE* CreatePrivateFile(std::string_view path);

}  // namespace zv::win
