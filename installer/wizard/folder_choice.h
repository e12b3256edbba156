// What the path page makes of the install folder a user gives: its form, the folders it may not be, and the files of
// the user's that a new install there would write over. Folders in Windows form.
#pragma once

#include <string>
#include <vector>

// The folder typed, in the form the machine names it: backslashes between its levels, no blanks at the end of its
// name, one backslash at its end; on a drive, "." and ".." are taken away as the machine takes them, never above the
// drive's root. Empty when nothing but blanks and separators was typed.
std::string MachineForm(std::string typed);

// A drive's root ("D:\", or the current drive's "\") is no install folder.
bool IsDriveRoot(const std::string& folder);

// Whether the folder (ending with a backslash) is the folder of the running installer or its package folder, or lies
// in one of them: the run would write over the installer and its packages. Each level of the folder that stands, up
// to its drive's root, is compared with those folders as what the paths name, not as texts.
bool LiesInSetupFolder(const std::string& folder);

// What a new install into the folder (ending with a backslash) finds there. `holdsFiles`: the folder stands and holds
// anything but the product's install log (the one this wizard made there, or the one the installer's store for the
// folder records as the product's, an uninstall's among them) and what a run whose installer was ended made there.
// `productNames`: the user's files there at the names of the files that the install writes over and its uninstall
// removes (the uninstaller, the links' record, the version file, a copy of the installer, the help manual's copy and
// the files of the packages), by their paths in the folder. `usersLog`: an install log stands there that is not the
// product's, to whose lines the install appends its own and which its uninstall removes.
struct FolderFindings {
    bool holdsFiles = false;
    std::vector<std::string> productNames;
    bool usersLog = false;
};
FolderFindings FindInFolder(const std::string& folder);
