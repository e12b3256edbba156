// The wording of the check that no user but root and the installer's own can change a folder: the level that does not
// pass, and why, as the runs, the installer's store and the path page say it.
#pragma once

#include <string>

#include "zv/win/private_folder.h"

// The level that lets another user change the folder, or a folder of it, and why ("D:\ (其他用户可写入)"); empty when
// the check passed.
std::string ExposedLevel(const zv::win::FolderCheck& check);
// The same of the install folder at the Windows-form path.
std::string ExposedFolder(const std::string& installDir);
