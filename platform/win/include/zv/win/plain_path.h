// What stands at a path, seen without following links, and the checks that let the installer touch only what it
// made itself: a file, folder or link is known again by its identity, no folder on the way may be a link, and a
// file read or copied for a record is a plain file, never a link, pipe or device. Paths are in Windows form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::win {

enum class EntryKind : char { None = '-', File = 'f', Folder = 'd', Link = 'l', Other = 'o' };

// A file is known by its volume, index, size and time of last write; a folder or link by its volume and index. A
// file put in place of another, or a file written since, has another identity.
struct FileIdentity {
    EntryKind kind = EntryKind::None;
    uint64_t volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    int64_t writeTime = 0;  // nanoseconds since 1970

    bool operator==(const FileIdentity&) const = default;
};

// The identity of what stands at the path itself: a link is a link. Kind None when nothing stands there.
FileIdentity IdentityOf(std::string_view path);
// One word of text without blanks, and back; nothing for a text that is not one.
std::string IdentityText(const FileIdentity& identity);
std::optional<FileIdentity> ParseIdentity(std::string_view text);

// Whether `path` lies below `folder` and no link or file stands on the way between the two: each level there is a
// folder, or is missing with everything below it. What the last part of the path names is not looked at.
bool IsPlainBelow(std::string_view folder, std::string_view path);

// Creates the missing folders between `folder` and the last part of `path`, never through a link; false when one
// cannot be had.
bool CreateFolderLevels(std::string_view folder, std::string_view path);

// The bytes of a file that is neither a link nor a pipe nor a device, of at most `maxBytes`; nothing otherwise.
// Never waits for a writer.
std::optional<std::string> ReadPlainFile(std::string_view path, size_t maxBytes);

// Copies a file that is not a link to a path where nothing stands yet, keeping its read-only mark; fails with
// kErrorAlreadyExists when anything stands there, a link too.
bool CopyFileToNew(std::string_view from, std::string_view to);

}  // namespace zv::win
