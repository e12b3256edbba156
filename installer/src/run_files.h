// The file operations of the installer's runs. Each reaches its path once, through folders held open
// (RunJournal::Reach), never through a link; while a run is recorded it first keeps the way back of what it changes
// (RunJournal); then it acts relative to the folder held. A file is never written in place: what stood at its path
// is removed, and the new bytes go into a file made anew; below the user's desktop and Start-menu folders a new file or
// folder is made under a name of the run's own and renamed to its path once the record knows it
// (RunJournal::MakesAside). Paths are in Windows form; results as those of the layer's operations (zv/win/file.h),
// with the last error set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zv/win/held_folder.h"

namespace run_files {

// What a file of the run does with a read-only file at its path: refuses it, or replaces it with a file whose mark is
// cleared (the file replaced is never changed in place: another name of it keeps its mark).
enum class ReadOnlyTarget { Refuse, Replace };

// A file of the run being written, made anew in place of what stood at its path.
class NewFile {
public:
    // Refuses a folder, a read-only file (unless told to replace it) and a file in use at the path. With `append` the
    // new file starts with the bytes of the file it replaces. A new file where none stood gets `mode`; one that
    // replaces a file, its mode.
    static std::optional<NewFile> Create(const std::string& path, bool append, uint32_t mode = 0666,
                                         ReadOnlyTarget readOnly = ReadOnlyTarget::Refuse);

    bool Write(const void* data, size_t size);
    // Writes what is left to read of the descriptor.
    bool WriteFrom(int fd);
    // Closes the file, renames one made aside to its path, and records what the run left at its path; false when a
    // write, the close or the rename failed.
    bool Close();

private:
    NewFile(zv::win::UniqueFd fd, zv::win::HeldFolder parent, std::string name, std::string path, std::string aside)
        : fd_(std::move(fd)),
          parent_(std::move(parent)),
          name_(std::move(name)),
          path_(std::move(path)),
          aside_(std::move(aside)) {}

    zv::win::UniqueFd fd_;
    zv::win::HeldFolder parent_;
    std::string name_, path_;
    std::string aside_;  // the name of the run's own it is written under, for a file made aside
    bool failed_ = false;
};

// The whole file at once.
bool WriteFile(const std::string& path, std::string_view bytes, bool append = false);
// Copies a plain file, never through a link, onto a new file or over one that is not in use, and not read-only unless
// told to replace such a file.
bool CopyFile(const std::string& from, const std::string& to, ReadOnlyTarget readOnly = ReadOnlyTarget::Refuse);
// Makes the path's last folder (kErrorAlreadyExists when anything stands there).
bool MakeFolder(const std::string& path);
// Removes a file or link; refuses folders, read-only files and files in use.
bool RemoveFile(const std::string& path);
// Removes an empty folder.
bool RemoveFolder(const std::string& path);
// Removes a folder with everything in it; what cannot be removed stays, and so does the folder then.
void RemoveTree(const std::string& path);
// Renames a file; without `replace` nothing that stands at `to` is replaced.
bool MoveFile(const std::string& from, const std::string& to, bool replace);
bool SetReadOnly(const std::string& path, bool readOnly);

struct Listed {
    std::string name;
    bool folder = false;
};
// The entries of a folder, in the order of zv::win::FindFiles; a link is listed as what it is, never as a folder.
std::optional<std::vector<Listed>> List(const std::string& folder);

}  // namespace run_files
