#include "zv/win/plain_path.h"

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

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileIdentity IdentityFromStatus(const struct stat& st) {
    FileIdentity identity{KindOf(st.st_mode), static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (identity.kind != EntryKind::Folder) {
        identity.size = static_cast<uint64_t>(st.st_size);
        identity.writeTime = Nanoseconds(st.st_mtim);
        identity.changeTime = Nanoseconds(st.st_ctim);
    }
    return identity;
}

FileIdentity IdentityOf(std::string_view path) {
    // A zero byte would cut the path short at another file.
    if (path.find('\0') != std::string_view::npos) return {EntryKind::Other};
    struct stat st {};
    if (lstat(ToLinuxPath(path).c_str(), &st) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? EntryKind::None : EntryKind::Other};
    return IdentityFromStatus(st);
}

bool StillIs(const FileIdentity& recorded, const FileIdentity& current) {
    if (recorded.kind == EntryKind::Writing)
        return current.kind == EntryKind::File && current.volume == recorded.volume && current.index == recorded.index;
    return recorded == current;
}

bool SameMoved(const FileIdentity& a, const FileIdentity& b) {
    return a.kind == b.kind && a.volume == b.volume && a.index == b.index && a.size == b.size &&
           a.writeTime == b.writeTime;
}

std::string IdentityText(const FileIdentity& identity) {
    return static_cast<char>(identity.kind) + std::to_string(identity.volume) + '.' + std::to_string(identity.index) +
           '.' + std::to_string(identity.size) + '.' + std::to_string(identity.writeTime) + '.' +
           std::to_string(identity.changeTime);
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
    auto field = [&](auto& value, bool last) {
        auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || (last ? next != end : next == end || *next != '.')) return false;
        at = last ? next : next + 1;
        return true;
    };
    if (!field(identity.volume, false) || !field(identity.index, false) || !field(identity.size, false) ||
        !field(identity.writeTime, false) || !field(identity.changeTime, true))
        return std::nullopt;
    return identity;
}

}  // namespace zv::win
