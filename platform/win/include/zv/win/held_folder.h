// Folders held open while the installer works in them. Each level below a held folder is opened from the level above
// it and never through a link, and every file that is made, read, renamed or removed there is named relative to the
// held folder: what is renamed or replaced on the way after a folder was opened cannot send the work elsewhere, and
// no step resolves a path twice. The test hooks of file.h (files in use) hold here too. Further hooks let a test fail
// writes for want of space, skip syncs, and end the process at a given change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zv/win/plain_path.h"

namespace zv::win {

// A descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    bool IsOpen() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    int Release();
    // Closes the descriptor; false when the close reported a failure.
    bool Reset();

private:
    int fd_ = -1;
};

class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(HeldFolder&&) noexcept = default;
    HeldFolder& operator=(HeldFolder&&) noexcept = default;

    // The folder at a Windows-form path, whose last level is no link; none on failure, with the last error set.
    static HeldFolder Open(std::string_view path);
    // The folder at a Linux path, whose last level is no link.
    static HeldFolder OpenLinux(const std::string& linuxPath);

    bool IsOpen() const { return fd_.IsOpen(); }
    int Descriptor() const { return fd_.Get(); }
    // The Linux path of a name in the folder as the folder was reached, for the test hooks and for texts.
    std::string LinuxPathOf(std::string_view name) const;
    // Another descriptor of the same folder.
    HeldFolder Duplicate() const;

    FileIdentity Identity() const;
    // What stands at the name in the folder, not followed.
    FileIdentity IdentityOf(std::string_view name) const;
    // Permission bits of what stands at the name (0 when nothing does).
    uint32_t ModeOf(std::string_view name) const;
    // Whether what stands at the name has no write permission at all: a file's read-only mark.
    bool IsReadOnly(std::string_view name) const;
    // The user who owns what stands at the name, not followed; none when nothing stands there.
    std::optional<uint32_t> OwnerOf(std::string_view name) const;
    // Whether a test hook holds the file at the name as a running program would (file.h).
    bool InUse(std::string_view name) const;
    // A child folder; none when the name is missing, a link or anything but a folder (last error set).
    HeldFolder Folder(std::string_view name) const;
    // The child folder, made with `mode` (less the umask) where nothing stands at the name; `made` tells whether this
    // call made it.
    HeldFolder FolderOrNew(std::string_view name, uint32_t mode, bool* made = nullptr) const;

    // A new folder (kErrorAlreadyExists when anything stands at the name).
    bool MakeFolder(std::string_view name, uint32_t mode) const;
    // A new file for writing, never in place of anything, a link included (kErrorAlreadyExists).
    UniqueFd CreateFile(std::string_view name, uint32_t mode) const;
    // A new plain file in the folder for writing, made with `mode` (less the umask), that no name reaches yet: it goes
    // with its last descriptor unless it is given one (Name). None where the volume cannot make such a file
    // (kErrorNotSupported) or on failure.
    UniqueFd CreateUnnamed(uint32_t mode) const;
    // Gives the unnamed file of the folder open as `fd` (CreateUnnamed) the name, never in place of anything
    // (kErrorAlreadyExists).
    bool Name(int fd, std::string_view name) const;
    // A plain file for reading; refuses links, pipes and devices and never waits for a writer.
    UniqueFd OpenForReading(std::string_view name) const;
    // The bytes of such a file, whole, while they are no more than `limit`; none when it cannot be read or holds more.
    std::optional<std::string> ReadBytes(std::string_view name, size_t limit) const;
    // A plain file for writing at its end, with the same refusals.
    UniqueFd OpenForAppending(std::string_view name) const;
    // A plain file for writing, made with `mode` (less the umask) where nothing stands at the name, emptied when
    // `truncate`, else written at its end; with the same refusals, and a read-only file or one the test hooks hold is
    // refused as OpenFile refuses it (file.h).
    UniqueFd OpenForWriting(std::string_view name, bool truncate, uint32_t mode) const;
    // Removes a file or link (a link as a link); a folder is refused, so is a file that the test hooks hold.
    bool Remove(std::string_view name) const;
    // Removes an empty folder.
    bool RemoveFolder(std::string_view name) const;
    // Removes everything inside the folder, never through a link: read-only files go too; files that the test hooks
    // hold stay and make the result false.
    bool RemoveContents() const;
    // Renames into another held folder (or this one); without `replace` nothing that stands there is replaced.
    bool Rename(std::string_view name, const HeldFolder& to, std::string_view toName, bool replace) const;
    // The text of the link at the name.
    std::optional<std::string> LinkText(std::string_view name) const;
    // A new link at the name with the text, owner and times of the link at `fromName` in `from`, whole or not at all;
    // kErrorAlreadyExists when anything stands at the name.
    bool MakeLinkLike(std::string_view name, const HeldFolder& from, std::string_view fromName) const;
    // Sets or clears the read-only mark of a plain file, never through a link.
    bool SetReadOnly(std::string_view name, bool readOnly) const;
    // The names in the folder, without "." and "..", in no particular order.
    std::optional<std::vector<std::string>> Names() const;
    // Makes the folder's entries durable.
    bool Sync() const;

private:
    HeldFolder(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    UniqueFd OpenPlain(std::string_view name, int flags, uint32_t mode = 0) const;

    UniqueFd fd_;
    std::string path_;
};

// A path below a held folder: its parent folder, held, and its last part.
struct HeldPath {
    HeldFolder parent;
    std::string name;
};

// Goes down from `base` along `relative` (Linux form, '/' between its parts, nothing empty, "." or ".." in it) to the
// parent of its last part, a level at a time, never through a link. A missing level is made (mode 0755) when
// `mayMake` says so for the relative path of that level; otherwise nothing is had, with kErrorPathNotFound for a
// missing level and kErrorDirectory for one that is not a folder. Linear in the length of the path.
std::optional<HeldPath> GoBelow(const HeldFolder& base, std::string_view relative,
                                const std::function<bool(std::string_view level)>& mayMake = {});

// The identity of an open file.
FileIdentity IdentityOfDescriptor(int fd);
// Writes every byte; false with the last error set.
bool WriteAll(int fd, const void* data, size_t size);
// Copies what is left to read of one descriptor into another; false with the last error set.
bool CopyBytes(int from, int to);
// Makes a file's bytes durable (a no-op while a test skips syncs).
bool SyncFile(int fd);
// The owner and group, permission bits and times of a file or folder.
struct Attributes {
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t mode = 0;       // permission bits
    int64_t accessTime = 0;  // nanoseconds since 1970
    int64_t writeTime = 0;   // nanoseconds since 1970

    bool operator==(const Attributes&) const = default;
};
// Those of an open file or folder; none, with the last error set, when they cannot be read.
std::optional<Attributes> AttributesOf(int fd);
// Gives an open file or folder these attributes; false with the last error set. Where this process may not give the
// owner or group (it is not root), the file keeps its own, and the set-user or set-group bit that would go with it.
bool SetAttributes(int fd, const Attributes& attributes);
// Gives a file the owner and group, permission bits and times of another.
bool CopyAttributes(int from, int to);
// Gives an open file exactly these permission bits.
bool SetMode(int fd, uint32_t mode);

// Test hooks.
// Writes into files below the Linux folder fail with the errno value (ENOSPC: the volume is full); 0 stops it.
void FailWritesForTesting(std::string linuxFolder, int error);
// Syncs do nothing: for tests that end processes, never the machine, where syncing only costs time.
void SkipSyncsForTesting(bool skip);
// The process ends at once with `exitCode` (as a killed one would, nothing flushed) before the change numbered `change`
// of this layer: every file or folder made, written (a block at a time), renamed or removed counts one. 0: never.
void ExitAtChangeForTesting(uint64_t change, int exitCode);
// The changes made so far.
uint64_t ChangesForTesting();
// Files without a name are refused (kErrorNotSupported), as a volume that cannot make them refuses them.
void RefuseUnnamedFilesForTesting(bool refuse);

}  // namespace zv::win
