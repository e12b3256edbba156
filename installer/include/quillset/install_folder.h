// The check that no user but root and the installer's own can change the install folder, as the runs and the path
// page say what it found, and the install log opened only in a folder that passes it.
#pragma once

#include <string>

#include "zv/win/private_folder.h"

// The level that lets another user change the install folder, or a folder of it, and why, as the log says it
// ("D:\ (其他用户可写入)"); empty when the check passed.
std::string ExposedLevel(const zv::win::FolderCheck& check);
// The same of the install folder at the Windows-form path.
std::string ExposedFolder(const std::string& installDir);

// Opens the install log in the install folder (ending with a backslash), emptying it or appending: only in the folder
// held and checked as a run checks it, made where missing. Where the check refuses, nothing is made or opened, and
// `refusal` gets the run's text of why; otherwise it is left empty, and the log stays closed when the folder cannot be
// made or the log not opened.
bool OpenInstallFolderLog(const std::string& installDir, bool truncate, std::string& refusal);
