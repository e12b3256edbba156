#include "zv/win/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "zv/win/error.h"
#include "zv/win/path.h"

namespace zv::win {
namespace {

constexpr mode_t kSharedMode = 0755;
constexpr mode_t kOwnMode = 0700;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// Whether a held level passes: an own level is this user's, any other root's or this user's; no other user may
// write it, unless it is root's and sticky, which keeps others from renaming or removing what is not theirs.
bool Passes(const HeldFolder& level, bool own) {
    struct stat st {};
    if (fstat(level.Descriptor(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const uid_t self = geteuid();
    if (own) return st.st_uid == self && (st.st_mode & kOthersWrite) == 0;
    if (st.st_uid != 0 && st.st_uid != self) return false;
    return (st.st_mode & kOthersWrite) == 0 || (st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0);
}

// The level below `folder`, made when missing with exactly `mode`.
HeldFolder LevelBelow(const HeldFolder& folder, const std::string& name, mode_t mode) {
    bool made = false;
    HeldFolder level = folder.FolderOrNew(name, mode, &made);
    if (made && level.IsOpen() && fchmod(level.Descriptor(), mode) != 0) return HeldFolder();
    return level;
}

}  // namespace

std::string ProgramDataFolder() { return "C:\\ProgramData"; }

HeldFolder OpenPrivateFolder(std::string_view path, size_t ownLevels, std::string& failed) {
    const std::string linux = path.find('\0') == std::string_view::npos ? ToLinuxPath(path) : std::string();
    std::vector<std::string> parts;
    for (size_t at = 1; at < linux.size();) {
        const size_t end = std::min(linux.find('/', at), linux.size());
        if (end > at) parts.push_back(linux.substr(at, end - at));
        at = end + 1;
    }
    failed = "/";
    HeldFolder folder = linux.empty() ? HeldFolder() : HeldFolder::OpenLinux("/");
    if (!folder.IsOpen() || !Passes(folder, parts.empty() && ownLevels > 0)) return HeldFolder();
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool own = parts.size() - i <= ownLevels;
        failed = folder.LinuxPathOf(parts[i]);
        folder = LevelBelow(folder, parts[i], own ? kOwnMode : kSharedMode);
        if (!folder.IsOpen() || !Passes(folder, own)) return HeldFolder();
    }
    failed.clear();
    return folder;
}

}  // namespace zv::win
