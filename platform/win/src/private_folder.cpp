#include "zv/win/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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

// The level below `folder`, made when missing with exactly `mode`; `made` gets it when this call made it.
HeldFolder LevelBelow(const HeldFolder& folder, const std::string& name, mode_t mode, std::vector<MadeLevel>* made) {
    bool making = false;
    HeldFolder level = folder.FolderOrNew(name, mode, &making);
    if (!making || !level.IsOpen()) return level;
    if (made) made->push_back({{folder.Duplicate(), name}, level.Identity()});
    return fchmod(level.Descriptor(), mode) == 0 ? std::move(level) : HeldFolder();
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

// The parts of the text of a drive's link: an absolute Linux path, split as the kernel splits it. None for any other
// text, and for one with a "." or ".." part: the kernel resolves those through whatever link stands on the way, while a
// walk by name would resolve them on the text and check another folder.
std::optional<std::vector<std::string>> TargetParts(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->front() != '/') return std::nullopt;
    std::vector<std::string> parts;
    for (size_t at = 1; at <= text->size();) {
        const size_t end = std::min(text->find('/', at), text->size());
        const std::string part = text->substr(at, end - at);
        if (part == "." || part == "..") return std::nullopt;
        if (!part.empty()) parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

// What a walk down a path asks of each level: the rule it must pass by its number ("/" is 0, the path's last part the
// last), the number of the level that may be a link, as a drive's folder may, and
// whether a missing level is made (mode 0755, 0700 where it must be Own), and where the levels made are noted.
struct Walk {
    std::vector<LevelRule> rules;
    size_t drive = 0;
    bool make = false;
    std::vector<MadeLevel>* made = nullptr;
};

// Holds each level of a Linux path from "/" down, never through a link but that of the level numbered `walk.drive`,
// whose text names a folder that is held the same way (its levels pass as Above, the last one as the drive's level),
// and checks each level as `walk` says. None is held, with `check` naming the level that does not pass; or the level
// that could not be made; or nothing, where a level is missing and none is made (what is missing passes).
HeldFolder WalkDown(const std::vector<std::string>& parts, const Walk& walk, FolderCheck& check) {
    HeldFolder folder = HeldFolder::OpenLinux("/");
    check = {Exposure::None, "/"};
    for (size_t level = 0;; ++level) {
        if (!folder.IsOpen()) return check.exposure = Exposure::Unreadable, HeldFolder();
        if ((check.exposure = ExposureOf(folder, walk.rules[level])) != Exposure::None) return HeldFolder();
        if (level == parts.size()) return folder;
        const std::string& name = parts[level];
        const EntryKind kind = folder.IdentityOf(name).kind;
        if (kind == EntryKind::None && !walk.make) return check.level.clear(), HeldFolder();
        check.level = folder.LinuxPathOf(name);
        if (kind == EntryKind::Link && level + 1 == walk.drive) {
            const auto target = TargetParts(folder.LinkText(name));
            if (!target) return check.exposure = Exposure::Link, HeldFolder();
            Walk targetWalk{std::vector(target->size() + 1, LevelRule::Above)};
            targetWalk.rules.back() = walk.rules[level + 1];
            FolderCheck reached;
            folder = WalkDown(*target, targetWalk, reached);
            // The folder a drive stands for is never made: where it is missing, the drive's level could not be had.
            if (!folder.IsOpen()) return check = walk.make && reached.level.empty() ? check : reached, HeldFolder();
            continue;
        }
        const mode_t mode = walk.rules[level + 1] == LevelRule::Own ? kOwnMode : kSharedMode;
        HeldFolder next = kind == EntryKind::None ? LevelBelow(folder, name, mode, walk.made) : folder.Folder(name);
        if (!next.IsOpen()) {
            // Nothing stands there: the level could not be made.
            if (kind == EntryKind::None && folder.IdentityOf(name).kind == EntryKind::None) return HeldFolder();
            return check.exposure = NoFolderAt(folder, name), HeldFolder();
        }
        folder = std::move(next);
    }
}

// Walks down the folder at a Windows-form path, with the rules `rules` gives for its number of levels. Only the folder
// of a drive letter may be a link, as a drive may stand for a folder on another volume.
HeldFolder WalkPath(std::string_view path, const std::function<Walk(size_t levels)>& rules, FolderCheck& check) {
    const auto parts = LinuxParts(path);
    if (!parts) return check = {Exposure::NotAFolder, std::string(path)}, HeldFolder();
    Walk walk = rules(parts->size() + 1);
    const bool onDrive = path.size() >= 2 && path[1] == ':';
    walk.drive = (onDrive ? LinuxParts(RootFolder())->size() : parts->size()) + 1;
    return WalkDown(*parts, walk, check);
}

// The folder a program works in, held as `WalkDown` holds it, when the levels above it pass as Above and the folder
// itself as Guarded.
HeldFolder GuardedLevels(std::string_view path, bool make, std::vector<MadeLevel>* made, FolderCheck& check) {
    auto rules = [make, made](size_t levels) {
        Walk walk{std::vector(levels, LevelRule::Above), 0, make, made};
        walk.rules.back() = LevelRule::Guarded;
        return walk;
    };
    return WalkPath(path, rules, check);
}

// The same, when every folder in it passes as Guarded too.
HeldFolder GuardedFolder(std::string_view path, bool make, std::vector<MadeLevel>* made, FolderCheck& check) {
    HeldFolder folder = GuardedLevels(path, make, made, check);
    if (!folder.IsOpen()) return folder;
    check.exposure = CheckInside(folder, check.level);
    if (check.exposure != Exposure::None) return HeldFolder();
    check.level.clear();
    return folder;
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

HeldFolder OpenPrivateFolder(std::string_view path, size_t ownLevels, FolderCheck& failed) {
    FolderCheck check;
    HeldFolder folder = WalkPath(
        path,
        [ownLevels](size_t levels) {
            Walk walk{std::vector(levels, LevelRule::Above), 0, true};
            for (size_t level = levels > ownLevels ? levels - ownLevels : 0; level < levels; ++level)
                walk.rules[level] = LevelRule::Own;
            return walk;
        },
        check);
    failed = folder.IsOpen() ? FolderCheck() : check;
    return folder;
}

FolderCheck CheckGuardedFolder(std::string_view path) {
    FolderCheck check;
    GuardedFolder(path, false, nullptr, check);
    return check;
}

HeldFolder OpenGuardedFolder(std::string_view path, FolderCheck& check, std::vector<MadeLevel>* made) {
    return GuardedFolder(path, true, made, check);
}

HeldFolder ReachGuardedFolder(std::string_view path, FolderCheck& check) {
    return GuardedLevels(path, false, nullptr, check);
}

}  // namespace zv::win
