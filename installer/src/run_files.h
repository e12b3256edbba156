// The file operations of the installer's runs. Each reaches its path once, through folders held open
// (RunJournal::Reach), never through a link; while a run is recorded it first keeps the way back of what it changes
// (RunJournal); then it acts relative to the folder held. A file is never written in place: what stood at its path
// is removed, and the new bytes go into a file made anew; below the user's desktop and Start-menu folders a new file or
// folder is made under a name of the run's own and renamed to its path once the record knows it (MadeAside). Paths
// are in Windows form; results as those of the layer's operations (zv/win/file.h), with the last error set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zv/win/held_folder.h"

namespace run_files {

// What a file of the run does with a read-only file at its path: refuses it, or replaces it with a file whose mark is
// cleared (the file replaced is never changed in place: another name of it keeps its mark).
enum class ReadOnlyTarget { Refuse, Replace };

// What a new file of the run does with anything that stands at its path: replaces it, or keeps it and is not made
// (kErrorAlreadyExists), whatever comes to stand there before the new file is in place.
enum class Standing { Replace, Keep };

// A new file or folder made under a name of the run's own beside its path (RunJournal::MakesAside), owned from the
// record of that name to its move to the path or its removal. It is known by the identity it had as it was made, a
// file's from its descriptor, a folder's from the folder held; a file is given its name only once that identity is
// recorded, where the volume makes files without a name. What stands under the run's name before the move, and at the
// path after it, is compared with that identity: where it is not what was made, both stay, the log says so, and the
// path is not the run's. The move replaces nothing; where it fails, only what was made goes again, and the path is not
// the run's either.
class MadeAside {
public:
    // A new file, open for writing, with `mode` (less the umask); none on failure, with the last error set.
    static std::optional<MadeAside> File(zv::win::HeldFolder parent, std::string name, std::string path, uint32_t mode);
    static std::optional<MadeAside> Folder(zv::win::HeldFolder parent, std::string name, std::string path);
    MadeAside(MadeAside&&) noexcept = default;
    MadeAside& operator=(MadeAside&&) = delete;
    // What was made and never moved goes again.
    ~MadeAside();

    // The new file's descriptor, until PutInPlace.
    int Descriptor() const { return fd_.Get(); }
    // Closes a file, moves what was made to its path and records it there; false when the close or the move failed,
    // or what stood under the run's name or at the path was not what was made.
    bool PutInPlace();

private:
    MadeAside(zv::win::HeldFolder parent, std::string name, std::string path, std::string aside)
        : parent_(std::move(parent)), name_(std::move(name)), path_(std::move(path)), aside_(std::move(aside)) {}
    // The file's identity as its descriptor gives it now.
    void TakeIdentity();
    // Removes what was made while it still stands under the run's name, and forgets the path; the last error stays.
    void Discard();
    // What stands at one of the names is not what was made: both stay, the log says so and the path is forgotten.
    bool NotWhatWasMade();

    zv::win::HeldFolder parent_;
    std::string name_, path_;
    std::string aside_;           // the name of the run's own
    zv::win::UniqueFd fd_;        // a file's, until PutInPlace
    zv::win::FileIdentity made_;  // what was made, as it was made
    bool settled_ = false;        // moved, or left where it stands
};

// Test hook: `act` runs as something made aside is about to move to its path, before what stands under the run's name
// is compared with what was made, and again right after the move, with the Linux paths of the run's name and of the
// path. Empty: nothing runs.
enum class AsideStep { Moving, Moved };
void AtAsideStepForTesting(std::function<void(AsideStep step, const std::string& aside, const std::string& path)> act);

// A file of the run being written, made anew in place of what stood at its path.
class NewFile {
public:
    // Refuses a folder, a read-only file (unless told to replace it) and a file in use at the path. With `append` the
    // new file starts with the bytes of the file it replaces. A new file where none stood gets `mode`; one that
    // replaces a file, its mode.
    static std::optional<NewFile> Create(const std::string& path, bool append, uint32_t mode = 0666,
                                         ReadOnlyTarget readOnly = ReadOnlyTarget::Refuse,
                                         Standing standing = Standing::Replace);

    bool Write(const void* data, size_t size);
    // Writes what is left to read of the descriptor.
    bool WriteFrom(int fd);
    // Closes the file, moves one made aside to its path, and records what the run left at its path; false when a
    // write, the close or the move failed.
    bool Close();

private:
    NewFile(zv::win::UniqueFd fd, zv::win::HeldFolder parent, std::string name, std::string path)
        : fd_(std::move(fd)), parent_(std::move(parent)), name_(std::move(name)), path_(std::move(path)) {}
    explicit NewFile(MadeAside aside) : aside_(std::move(aside)) {}
    int Descriptor() const { return aside_ ? aside_->Descriptor() : fd_.Get(); }

    zv::win::UniqueFd fd_;
    zv::win::HeldFolder parent_;
    std::string name_, path_;
    std::optional<MadeAside> aside_;  // a file made aside, which holds its descriptor
    bool failed_ = false;
};

// The whole file at once.
bool WriteFile(const std::string& path, std::string_view bytes, bool append = false,
               Standing standing = Standing::Replace);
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
