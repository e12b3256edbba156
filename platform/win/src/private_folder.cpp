#include "zv/win/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "zv/win/error.h"
#include "zv/win/path.h"

namespace zv::win {
namespace {

constexpr mode_t kSharedMode = 0755;
constexpr mode_t kOwnMode = 0700;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// The level below `folder`, made when missing with exactly `mode`.
HeldFolder LevelBelow(const HeldFolder& folder, const std::string& name, mode_t mode) {
    bool made = false;
    HeldFolder level = folder.FolderOrNew(name, mode, &made);
    if (made && level.IsOpen() && fchmod(level.Descriptor(), mode) != 0) return HeldFolder();
    return level;
}

// The parts of a path's Linux form; none for a path that has no Linux form.
std::optional<std::vector<std::string>> LinuxParts(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string linux = ToLinuxPath(path);
    std::vector<std::string> parts;
    for (size_t at = 1; at < linux.size();) {
        const size_t end = std::min(linux.find('/', at), linux.size());
        if (end > at) parts.push_back(linux.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// What stands at a name that cannot be held as a folder.
Exposure NoFolderAt(const HeldFolder& parent, const std::string& name) {
    switch (parent.IdentityOf(name).kind) {
        case EntryKind::Link:
            return Exposure::Link;
        case EntryKind::Folder:
            return Exposure::Unreadable;
        default:
            return Exposure::NotAFolder;
    }
}

// Every folder in a held folder (at the Linux path `level`), never through a link, passes as Guarded; `level` then
// names the first that does not.
Exposure CheckInside(const HeldFolder& top, std::string& level) {
    struct Open {
        HeldFolder folder;
        std::vector<std::string> names;
    };
    std::vector<Open> stack;
    auto enter = [&](HeldFolder folder) {
        auto names = folder.Names();
        if (!names) return false;
        stack.push_back({std::move(folder), std::move(*names)});
        return true;
    };
    if (!enter(top.Duplicate())) return Exposure::Unreadable;
    while (!stack.empty()) {
        Open& open = stack.back();
        if (open.names.empty()) {
            stack.pop_back();
            continue;
        }
        const std::string name = std::move(open.names.back());
        open.names.pop_back();
        if (open.folder.IdentityOf(name).kind != EntryKind::Folder) continue;
        level = open.folder.LinuxPathOf(name);
        HeldFolder child = open.folder.Folder(name);
        // Gone, or no folder any more, since the listing: nothing of it to check.
        if (!child.IsOpen() && open.folder.IdentityOf(name).kind != EntryKind::Folder) continue;
        if (!child.IsOpen()) return Exposure::Unreadable;
        if (const Exposure exposure = ExposureOf(child, LevelRule::Guarded); exposure != Exposure::None)
            return exposure;
        if (!enter(std::move(child))) return Exposure::Unreadable;
    }
    level.clear();
    return Exposure::None;
}

// Holds each level of a Linux path from "/" down and checks it: those before the level numbered `guarded` ("/" is 0) as
// Above, the others as Guarded. None of them may be a link but the level numbered `drive`, whose link to a Linux path
// is followed: that path's levels are held and checked the same way, none of them a link. None is held, with `check`
// naming the level that does not pass (or nothing, where a level is missing: what is missing passes).
HeldFolder WalkDown(const std::vector<std::string>& parts, size_t guarded, size_t drive, FolderCheck& check) {
    HeldFolder folder = HeldFolder::OpenLinux("/");
    check = {Exposure::None, "/"};
    for (size_t level = 0;; ++level) {
        if (!folder.IsOpen()) return check.exposure = Exposure::Unreadable, HeldFolder();
        const LevelRule rule = level < guarded ? LevelRule::Above : LevelRule::Guarded;
        if ((check.exposure = ExposureOf(folder, rule)) != Exposure::None) return HeldFolder();
        if (level == parts.size()) return folder;
        const std::string& name = parts[level];
        const EntryKind kind = folder.IdentityOf(name).kind;
        if (kind == EntryKind::None) return check.level.clear(), HeldFolder();
        check.level = folder.LinuxPathOf(name);
        if (kind == EntryKind::Link && level + 1 == drive) {
            const auto text = folder.LinkText(name);
            const auto target = text && !text->empty() && text->front() == '/' ? LinuxParts(*text) : std::nullopt;
            if (!target) return check.exposure = Exposure::Link, HeldFolder();
            FolderCheck reached;
            folder = WalkDown(*target, level + 1 < guarded ? target->size() + 1 : target->size(), 0, reached);
            if (!folder.IsOpen()) return check = reached, HeldFolder();
            continue;
        }
        HeldFolder next = folder.Folder(name);
        if (!next.IsOpen()) return check.exposure = NoFolderAt(folder, name), HeldFolder();
        folder = std::move(next);
    }
}

}  // namespace

Exposure ExposureOf(const HeldFolder& level, LevelRule rule) {
    struct stat st {};
    if (fstat(level.Descriptor(), &st) != 0) return Exposure::Unreadable;
    if (!S_ISDIR(st.st_mode)) return Exposure::NotAFolder;
    const uid_t self = geteuid();
    if (st.st_uid != self && (rule == LevelRule::Own || st.st_uid != 0)) return Exposure::OthersOwnIt;
    if ((st.st_mode & kOthersWrite) == 0) return Exposure::None;
    const bool sticky = rule == LevelRule::Above && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
    return sticky ? Exposure::None : Exposure::OthersMayWriteIt;
}

std::string ProgramDataFolder() { return "C:\\ProgramData"; }

HeldFolder OpenPrivateFolder(std::string_view path, size_t ownLevels, std::string& failed) {
    const auto parts = LinuxParts(path);
    failed = "/";
    HeldFolder folder = parts ? HeldFolder::OpenLinux("/") : HeldFolder();
    auto passes = [&](bool own) {
        return folder.IsOpen() && ExposureOf(folder, own ? LevelRule::Own : LevelRule::Above) == Exposure::None;
    };
    if (!passes(parts && parts->empty() && ownLevels > 0)) return HeldFolder();
    for (size_t i = 0; i < parts->size(); ++i) {
        const bool own = parts->size() - i <= ownLevels;
        failed = folder.LinuxPathOf((*parts)[i]);
        folder = LevelBelow(folder, (*parts)[i], own ? kOwnMode : kSharedMode);
        if (!passes(own)) return HeldFolder();
    }
    failed.clear();
    return folder;
}

FolderCheck CheckGuardedFolder(std::string_view path) {
    const auto parts = LinuxParts(path);
    if (!parts) return {Exposure::NotAFolder, std::string(path)};
    // The folder of a drive letter may be a link, as a drive may stand for a folder on another volume.
    const bool onDrive = path.size() >= 2 && path[1] == ':';
    const size_t drive = (onDrive ? LinuxParts(RootFolder())->size() : parts->size()) + 1;
    FolderCheck check;
    const HeldFolder folder = WalkDown(*parts, parts->size(), drive, check);
    if (!folder.IsOpen()) return check;
    check.exposure = CheckInside(folder, check.level);
    if (check.exposure == Exposure::None) check.level.clear();
    return check;
}

}  // namespace zv::win
