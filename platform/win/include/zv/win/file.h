// Files and folders with the Windows behaviour the installer relies on: wildcard listing,
// the read-only attribute, files that are in use, folder deletion and free space.
// Every path is in Windows form (see path.h). Failures set the last error (error.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::win {

struct FindData {
    std::string name;  // bare name, as stored
    bool directory = false;
};

// Lists the entries of the pattern's folder whose names match its last part ("*" and "?",
// letters compared without regard to case; "." and ".." included when they match).
// Order: names compared letter-case-blind, ties in byte order — the same on every run.
// Empty optional when the folder cannot be read or nothing matches (as FindFirstFile fails).
std::optional<std::vector<FindData>> FindFiles(std::string_view pattern);

// Whether FindFiles lists name `a` before name `b`.
bool ListedBefore(std::string_view a, std::string_view b);

// Case-blind wildcard test of one name ("*" any run, "?" one character).
bool WildcardMatch(std::string_view pattern, std::string_view name);

bool PathExists(std::string_view path);
bool IsDirectory(std::string_view path);
// Whether this process may make entries in the folder at the path or, where nothing stands at the path, in the
// nearest folder above it that stands; `nearest` gets the Windows form of the folder looked at.
bool MayWriteIn(std::string_view path, std::string& nearest);

bool IsReadOnly(std::string_view path);
bool SetReadOnly(std::string_view path, bool readOnly);

// Only the last folder is created; its parent must exist (kErrorAlreadyExists when it is there).
bool CreateDirectory(std::string_view path);
// Removes an empty folder.
bool RemoveDirectory(std::string_view path);
// Deletes everything inside the folder, never following symbolic links (a link is removed as a
// link); read-only files go too, files in use stay and make the result false.
bool DeleteFolderContents(std::string_view path);

// Fails for folders, read-only files and files in use.
bool DeleteFile(std::string_view path);
// Copies a file over an existing target unless the target is read-only or in use.
bool CopyFile(std::string_view from, std::string_view to);
// Renames; a file in use may be renamed (the use follows it), one held exclusively may not.
bool MoveFile(std::string_view from, std::string_view to, bool replaceExisting);

// Opens with a C stdio mode. Writing modes refuse read-only files, files in use and a link at the path.
std::FILE* OpenFile(std::string_view path, const char* mode);

// Total free bytes of the volume holding the path.
std::optional<uint64_t> FreeBytes(std::string_view path);
// Test hook: FreeBytes gives this value for every path that exists (nullopt: the volume's own again).
void SetFreeBytesForTesting(std::optional<uint64_t> bytes);

// Test hooks: make a file behave as if a running program held it.
enum class FileUse {
    InUse,      // cannot be written or deleted, can be renamed (a running program)
    Exclusive,  // cannot be written, deleted or renamed
};
void HoldFileForTesting(std::string_view path, FileUse use);
void ReleaseFileForTesting(std::string_view path);
void ReleaseAllFilesForTesting();

}  // namespace zv::win
