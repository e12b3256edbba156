#include "quillset/install_folder.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "folder_check_text.h"
#include "journal_record.h"
#include "journal_store.h"
#include "product_records.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "zv/win/file.h"
#include "zv/win/path.h"

namespace {

// The refusal of a folder whose check found a level that does not pass: a file where a folder is wanted is no matter
// of other users.
std::string RefusalOf(const zv::win::FolderCheck& check) {
    if (check.exposure == zv::win::Exposure::NotAFolder)
        return std::string(kTextInstallFolderIsAFile) + zv::win::ToWindowsPath(check.level);
    return std::string(kTextInstallFolderNotPrivate) + ExposedLevel(check);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string InstallFolderRefusal(const std::string& installDir, bool typed) {
    // Only a drive letter with its root names a folder on one of the machine's drives, the same from wherever the
    // program starts: a root without a drive or a server's share is none of them.
    const bool onDrive = installDir.size() >= 3 && std::isalpha(static_cast<unsigned char>(installDir[0])) &&
                         installDir[1] == ':' && IsSeparator(installDir[2]);
    if (typed && !onDrive) return std::string(kTextInstallFolderRelative) + installDir;
    if (typed && !zv::win::IsDirectory(installDir.substr(0, 3)))
        return std::string(kTextNoSuchDrive) + installDir.substr(0, 2);
    if (const zv::win::FolderCheck check = zv::win::CheckGuardedFolder(installDir);
        check.exposure != zv::win::Exposure::None)
        return RefusalOf(check);
    if (std::string nearest; !zv::win::MayWriteIn(installDir, nearest))
        return std::string(kTextInstallFolderNotWritable) + nearest;
    return {};
}

bool IsNoProductFolder(const std::string& folder) {
    if (folder.empty()) return true;
    const std::string path = zv::win::ToLinuxPath(folder);
    return path == "/" ||
           (folder.size() >= 2 && folder[1] == ':' && path == zv::win::ToLinuxPath(folder.substr(0, 2) + "\\"));
}

bool HoldsProductWithoutFolderRecord(const std::string& folder) {
    std::string directory;
    return (CInstallHelper::Instance()->ReadRegValue(ProductKey, "Directory", directory) != 0 || directory.empty()) &&
           FindProductWithoutFolderRecord(folder).verdict == FolderVerdict::Product;
}

bool IsProductInstallFolder(const std::string& installDir) {
    std::string directory;
    if (CInstallHelper::Instance()->ReadRegValue(ProductKey, "Directory", directory) != 0 || directory.empty())
        return HoldsProductWithoutFolderRecord(installDir);
    return PathKey(WithBackslash(directory)) == PathKey(WithBackslash(installDir));
}

bool IsProductsLog(const std::string& installDir, const zv::win::FileIdentity& log) {
    if (InstallLog.Made(log)) return true;
    const auto recorded = JournalStore::OwnLogOf(installDir);
    // Where the log was about to be made when its installer was ended, what stands there is that empty file.
    if (recorded && *recorded == kMaking) return log.kind == zv::win::EntryKind::File && log.size == 0;
    return recorded && zv::win::StillIs(*recorded, log);
}

EndedRunFiles::EndedRunFiles(const std::string& installDir) : installDir_(WithBackslash(installDir)) {
    const auto record = JournalStore::UnfinishedRecordOf(installDir_);
    if (!record) return;
    // The levels the run made below the install folder: what stands in them the run made too.
    const std::string installKey = PathKey(installDir_);
    std::set<std::string> created;
    for (const auto& entry : record->entries)
        if (entry.kind == kCreated && IsBelowKey(PathKey(entry.path), installKey)) created.insert(PathKey(entry.path));
    for (const auto& [key, made] : record->made) {
        const bool madeThere = made.identity != kMaking && made.identity != kMakingFolder;
        bool inCreated = false;
        for (std::string level = key; !inCreated && IsBelowKey(level, installKey); level.resize(level.rfind('/')))
            inCreated = created.count(level) != 0;
        if (madeThere && inCreated) made_.emplace(key, made.identity);
    }
}

bool EndedRunFiles::Holds(const zv::win::HeldFolder& installFolder, const std::string& relative) const {
    if (made_.empty()) return false;
    std::string below = relative;
    std::replace(below.begin(), below.end(), '\\', '/');
    const auto reach = zv::win::GoBelow(installFolder, below);
    if (!reach) return false;
    const auto made = made_.find(PathKey(installDir_ + relative));
    const zv::win::FileIdentity standing = reach->parent.IdentityOf(reach->name);
    if (made == made_.end() || !zv::win::StillIs(made->second, standing)) return false;
    if (standing.kind != zv::win::EntryKind::Folder) return true;
    const auto names = reach->parent.Folder(reach->name).Names();
    return names && std::all_of(names->begin(), names->end(),
                                [&](const std::string& name) { return Holds(installFolder, relative + "\\" + name); });
}

bool InstallFolderHold::Take(const std::string& installDir, std::string& refusal) {
    refusal.clear();
    zv::win::FolderCheck failed;
    if (!JournalStore::Claimed(installDir)) {
        Leave();
        refusal = NotOpenedText(JournalStore::Claim(installDir, failed), installDir, failed, true);
        if (!refusal.empty()) return false;
        installDir_ = installDir;
    }
    InstallLog.Close();
    zv::win::FolderCheck check;
    folder_ = zv::win::OpenGuardedFolder(installDir, check, &made_);
    if (check.exposure != zv::win::Exposure::None || !folder_.IsOpen()) {
        // A level that could not be made is named with nothing else found against it.
        refusal = check.exposure != zv::win::Exposure::None
                      ? RefusalOf(check)
                      : std::string(kTextInstallFolderNotWritable) + zv::win::ToWindowsPath(check.level);
        Leave();
        return false;
    }
    // A folder made just now is locked once it stands, before its log is opened.
    refusal = NotOpenedText(JournalStore::LockClaimed(folder_, failed), installDir, failed, true);
    if (!refusal.empty()) {
        Leave();
        return false;
    }
    if (InstallLog.Open(folder_, kInstallLogName, false)) InstallLog.HoldBack();
    return true;
}

void InstallFolderHold::Leave() {
    if (!installDir_.empty()) {
        // A run that began there took the folder over: what the page made is the run's.
        if (JournalStore::Claimed(installDir_)) {
            const zv::win::FileIdentity log = InstallLog.Identity();
            const bool onlyMade = InstallLog.Made(log) && log.size == 0;
            InstallLog.Close();
            if (onlyMade && folder_.IdentityOf(kInstallLogName) == log) folder_.Remove(kInstallLogName);
            // The store's record of the log made goes with it.
            const zv::win::FileIdentity standing = folder_.IdentityOf(kInstallLogName);
            JournalStore::NoteClaimedLog(standing, InstallLog.Made(standing));
            for (auto level = made_.rbegin(); level != made_.rend(); ++level)
                if (level->at.parent.IdentityOf(level->at.name) == level->identity)
                    level->at.parent.RemoveFolder(level->at.name);
        }
        // The claim goes, or the store that the run gave back as it ended.
        JournalStore::Unclaim();
    }
    installDir_.clear();
    folder_ = zv::win::HeldFolder();
    made_.clear();
}
