#include "quillset/install_folder.h"

#include "journal_store.h"
#include "quillset/globals.h"
#include "quillset/string_table.h"
#include "zv/win/path.h"

namespace {

std::string_view WhyExposed(zv::win::Exposure exposure) {
    switch (exposure) {
        case zv::win::Exposure::Link:
            return kWhyLink;
        case zv::win::Exposure::NotAFolder:
            return kWhyNotAFolder;
        case zv::win::Exposure::OthersOwnIt:
            return kWhyOthersOwnIt;
        case zv::win::Exposure::OthersMayWriteIt:
            return kWhyOthersMayWriteIt;
        default:
            return kWhyUnreadable;
    }
}

}  // namespace

std::string ExposedLevel(const zv::win::FolderCheck& check) {
    if (check.exposure == zv::win::Exposure::None) return {};
    return zv::win::ToWindowsPath(check.level) + " (" + std::string(WhyExposed(check.exposure)) + ")";
}

std::string ExposedFolder(const std::string& installDir) {
    return ExposedLevel(zv::win::CheckGuardedFolder(installDir));
}

bool InstallFolderHold::Take(const std::string& installDir, bool truncate, std::string& refusal) {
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
    if (check.exposure != zv::win::Exposure::None) {
        refusal = std::string(kTextInstallFolderNotPrivate) + ExposedLevel(check);
        Leave();
        return false;
    }
    // A folder made just now is locked once it stands, before its log is opened.
    if (folder_.IsOpen()) refusal = NotOpenedText(JournalStore::LockClaimed(folder_, failed), installDir, failed, true);
    if (!refusal.empty()) {
        Leave();
        return false;
    }
    logMade_ = logMade_ || (folder_.IsOpen() && folder_.IdentityOf(kInstallLogName).kind == zv::win::EntryKind::None);
    if (folder_.IsOpen()) InstallLog.Open(folder_, kInstallLogName, truncate);
    return true;
}

void InstallFolderHold::Leave() {
    // A run that began there took the folder over: what the page made is the run's.
    if (!installDir_.empty() && JournalStore::Claimed(installDir_)) {
        const zv::win::FileIdentity log = InstallLog.Identity();
        const bool onlyOurs = logMade_ && log.kind == zv::win::EntryKind::File && log.size == InstallLog.Written();
        InstallLog.Close();
        if (onlyOurs && folder_.IdentityOf(kInstallLogName) == log) folder_.Remove(kInstallLogName);
        for (auto level = made_.rbegin(); level != made_.rend(); ++level)
            if (level->at.parent.IdentityOf(level->at.name) == level->identity)
                level->at.parent.RemoveFolder(level->at.name);
        JournalStore::Unclaim();
    }
    installDir_.clear();
    folder_ = zv::win::HeldFolder();
    made_.clear();
    logMade_ = false;
}
