// Mapping of the Windows-form paths the installer works with onto Linux paths.
//
//   "D:\P\bin\a.exe"  -> <root>/d/P/bin/a.exe   (drive letters below the root folder, ZV_WIN_ROOT)
//   ".\package\x.zip" -> <program folder>/package/x.zip  (relative paths: the running program's folder)
//   "\home\u\Desktop" -> /home/u/Desktop         (a path without drive names a Linux path as it is)
//
// Backslashes and slashes both separate; repeated separators count once; "." and ".." are resolved
// on the text, as Windows does, never above the drive. Texts are UTF-8, so no byte of a multi-byte
// character can be taken for a separator. Names below the drive letter keep their case.
#pragma once

#include <string>
#include <string_view>

namespace zv::win {

// Root folder under which drive letters live: ZV_WIN_ROOT, else ~/.local/share/zv-win.
std::string RootFolder();

// Folder that relative paths start from: the running program's folder unless a test set another.
std::string ProgramFolder();
void SetProgramFolderForTesting(std::string linuxFolder);  // empty: back to the program's folder

// Windows form of the running program's own path (its module file name).
std::string ProgramPath();
void SetProgramPathForTesting(std::string windowsPath);  // empty: back to the real one

std::string ToLinuxPath(std::string_view windowsPath);

// The Windows form of a Linux path: drive form below the root folder, else the path with backslashes.
std::string ToWindowsPath(std::string_view linuxPath);

}  // namespace zv::win
