/*
 * Records what stands at a path as a FileIdentity, compares such records later to tell whether the
 * same entry is still there, and keeps them as text. The comparisons take the stored record first
 * and the fresh one second, since only the first may have its missing time of making filled in.
 * IdentityText and ParseIdentity must agree on the order of the fields.
 */
#include "zv/win/plain_path.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>

#include "zv/win/path.h"

namespace zv::win {
namespace {

EntryKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

int64_t Nanoseconds(const struct statx_timestamp& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// `recorded` without a time of making takes the one of `current`.
FileIdentity Known(FileIdentity recorded, const FileIdentity& current) {
    if (recorded.makeTime == 0) recorded.makeTime = current.makeTime;
    return recorded;
}

}  // namespace

FileIdentity IdentityAt(int folder, const char* name, int flags) {
    struct statx st {};
    // Only a missing name or a non-folder on the way counts as None; another failure, such as
    // EACCES, gives Other, so an unreadable entry is not taken for an absent one.
    if (statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? EntryKind::None : EntryKind::Other};
    FileIdentity identity{KindOf(st.stx_mode), makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
    // A folder's size and times change as entries come and go in it, so they stay out of its
    // record.
    if (identity.kind != EntryKind::Folder) {
        identity.size = st.stx_size;
        identity.writeTime = Nanoseconds(st.stx_mtime);
        identity.changeTime = Nanoseconds(st.stx_ctime);
    }
    // Not every file system reports this time, and Known reads zero as not recorded.
    if ((st.stx_mask & STATX_BTIME) != 0) identity.makeTime = Nanoseconds(st.stx_btime);
    return identity;
}

FileIdentity IdentityOf(std::string_view path) {
    // A zero byte would cut the path short at another file.
    if (path.find('\0') != std::string_view::npos) return {EntryKind::Other};
    return IdentityAt(AT_FDCWD, ToLinuxPath(path).c_str(), AT_SYMLINK_NOFOLLOW);
}

FileIdentity WritingIdentity(const FileIdentity& identity) {
    // Size, write time and change time move while a file is written, so they are zero; volume,
    // index and time of making still name the file.
    return {EntryKind::Writing, identity.volume, identity.index, 0, 0, 0, identity.makeTime};
}

bool StillIs(const FileIdentity& recorded, const FileIdentity& current) {
    if (recorded.kind != EntryKind::Writing) return Known(recorded, current) == current;
    // A Writing record of volume 5, index 9 matches a regular file there with the same time of
    // making, whatever its size or write time.
    return current.kind == EntryKind::File && Known(recorded, current) == WritingIdentity(current);
}

bool SameMoved(const FileIdentity& a, const FileIdentity& b) {
    // The change time is left out of this comparison because a rename can alter it.
    const FileIdentity known = Known(a, b);
    return known.kind == b.kind && known.volume == b.volume && known.index == b.index && known.size == b.size &&
           known.writeTime == b.writeTime && known.makeTime == b.makeTime;
}

std::string IdentityText(const FileIdentity& identity) {
    return static_cast<char>(identity.kind) + std::to_string(identity.volume) + '.' + std::to_string(identity.index) +
           '.' + std::to_string(identity.size) + '.' + std::to_string(identity.writeTime) + '.' +
           std::to_string(identity.changeTime) + '.' + std::to_string(identity.makeTime);
}

std::optional<FileIdentity> ParseIdentity(std::string_view text) {
    if (text.empty()) return std::nullopt;
    FileIdentity identity{static_cast<EntryKind>(text[0])};
    switch (identity.kind) {
        case EntryKind::None:
        case EntryKind::File:
        case EntryKind::Folder:
        case EntryKind::Link:
        case EntryKind::Other:
        case EntryKind::Writing:
            break;
        default:
            return std::nullopt;
    }
    const char* at = text.data() + 1;
    const char* end = text.data() + text.size();
    // Numbers with a '.' between each two.
    auto number = [&](auto& value) {
        auto [next, error] = std::from_chars(at, end, value);
        at = next;
        return error == std::errc();
    };
    auto dot = [&] { return at != end && *at++ == '.'; };
    if (!number(identity.volume) || !dot() || !number(identity.index) || !dot() || !number(identity.size) || !dot() ||
        !number(identity.writeTime) || !dot() || !number(identity.changeTime))
        return std::nullopt;
    // The time of making came later: a record kept before it names none.
    if (at != end && (!dot() || !number(identity.makeTime))) return std::nullopt;
    // Text left over after the last number makes the whole record invalid.
    if (at != end) return std::nullopt;
    return identity;
}

}  // namespace zv::win
