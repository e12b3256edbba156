// What stands at a path, seen without following links: a file, folder or link is known again by its identity, which
// lets the installer touch only what it made itself. Paths are in Windows form.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::win {

enum class EntryKind : char {
    None = '-',
    File = 'f',
    Folder = 'd',
    Link = 'l',
    Other = 'o',
    Writing = 'w',  // a file made anew whose bytes were still being written when its identity was taken
};

// A file or link is known by its volume, index, size, time of last write and time of last change, which no user can
// set, and by the time it was made, where the volume keeps one: a file put in place of another, or written since, has
// another identity, whatever its size and write time. A folder is known by its volume, index and time of making; a
// file still being written by its volume, index and time of making alone, so that a file made later on the same index
// is another.
struct FileIdentity {
    EntryKind kind = EntryKind::None;
    uint64_t volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    int64_t writeTime = 0;   // nanoseconds since 1970
    int64_t changeTime = 0;  // nanoseconds since 1970
    int64_t makeTime = 0;    // nanoseconds since 1970; 0 where the volume keeps no time of making

    bool operator==(const FileIdentity&) const = default;
};

// The identity of what stands at `name` in the folder open as `folder` (AT_FDCWD: the current folder), found with
// these flags of statx (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH). Kind None when nothing stands there.
FileIdentity IdentityAt(int folder, const char* name, int flags);
// The identity of what stands at the path itself: a link is a link. Kind None when nothing stands there.
FileIdentity IdentityOf(std::string_view path);
// What still names a file while its bytes are written, while it moves or while its mode changes: its volume, index
// and time of making.
FileIdentity WritingIdentity(const FileIdentity& identity);
// The identity `recorded` still names what stands there now (`current`): equal, or, for a file recorded while it was
// being written, the same file. A recorded identity without a time of making (one of a record kept before such
// times were) is compared without it.
bool StillIs(const FileIdentity& recorded, const FileIdentity& current);
// The same file, folder or link, moved: a rename changes nothing but the time of last change.
bool SameMoved(const FileIdentity& a, const FileIdentity& b);
// One word of text without blanks, and back; nothing for a text that is not one.
std::string IdentityText(const FileIdentity& identity);
std::optional<FileIdentity> ParseIdentity(std::string_view text);

}  // namespace zv::win
