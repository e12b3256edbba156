// Desktop and Start-menu links of a new install and their record "shortcut.ini".
#include <algorithm>
#include <optional>

#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_folder.h"
#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "run_files.h"
#include "shortcut_record.h"
#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/file.h"
#include "zv/win/path.h"

namespace {

bool IsDirectlyIn(const std::string& path, const std::string& folder) {
    std::string inner = zv::win::ToLinuxPath(path), outer = zv::win::ToLinuxPath(folder);
    size_t cut = inner.rfind('/');
    return cut != std::string::npos && cut > 0 && inner.substr(0, cut) == outer;
}

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

struct LinkFiles {
    std::string target, icon;
};

// Target and icon of an entry, both inside the install folder; nothing when one lies outside.
std::optional<LinkFiles> EntryFiles(CInstallHelper& helper, const TextList& entry) {
    LinkFiles files{InstallDir + entry[2], entry[4].empty() ? std::string() : InstallDir + entry[4]};
    for (const std::string* p : {&files.target, &files.icon}) {
        if (p->empty() || helper.IsInsideInstallDir(*p)) continue;
        helper.WriteErrorLog(std::string(kTextPathOutsideInstallDir) + *p);
        return std::nullopt;
    }
    return files;
}

// Makes the entry's link in the folder where nothing stands at its name. A link of the product found there, an
// earlier install's, counts as the install's own; anything else there is the user's: it stays, the link is not made,
// and the log says so.
bool PlaceLink(CInstallHelper& helper, const TextList& entry, const LinkFiles& files, const std::string& folder) {
    if (helper.CreateShortcut(files.target, entry[3], folder, entry[1], FolderOf(files.target), 0, "", files.icon, 1))
        return true;
    if (zv::win::GetLastError() != zv::win::kErrorAlreadyExists) return false;
    const std::string link = folder + "\\" + entry[1];
    const auto reach = RunJournal::Instance().Reach(link);
    if (reach && IsProductLink(reach->parent, reach->name, InstallDir)) return true;
    helper.WriteErrorLog(std::string(kTextLinkNameTaken) + link);
    return false;
}

// Removes the link at the path while it is a link of the product installed into `installFolder`; anything else there
// is the user's and stays, with a line in the log.
void RemoveProductLink(CInstallHelper& helper, const std::string& link, const std::string& installFolder) {
    const auto reach = RunJournal::Instance().Reach(link);
    if (!reach) return;
    const zv::win::FileIdentity standing = reach->parent.IdentityOf(reach->name);
    if (standing.kind == zv::win::EntryKind::None) return;
    if (IsProductLink(reach->parent, reach->name, installFolder) && reach->parent.IdentityOf(reach->name) == standing)
        reach->parent.Remove(reach->name);
    else
        helper.WriteErrorLog(std::string(kTextNotAProductLink) + link);
}

// The files in the folders below Programs, where an earlier installer's record names the folders its links went into
// and not the links themselves.
PathSet FilesIn(const PathSet& folders, const std::string& programs) {
    PathSet files;
    for (const auto& folder : folders)
        if (const auto listed = IsPathWithin(folder, programs) ? run_files::List(folder) : std::nullopt)
            for (const auto& entry : *listed)
                if (!entry.folder) files.insert(folder + "\\" + entry.name);
    return files;
}

}  // namespace

int CFileThread::CreateShortcuts(ShortcutEntrySet* desktopEntries, ShortcutEntrySet* startMenuEntries) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    ShortcutRecord record;
    record.startMenuLinks.emplace();
    std::string desktop, programs;
    helper.GetDesktopDir(desktop);
    helper.GetProgramsDir(programs);

    if (!desktopEntries) return -1;
    for (TextList entry : *desktopEntries) {
        entry.resize(std::max<size_t>(entry.size(), 5));
        const std::string link = desktop + "\\" + entry[1];
        if (!IsDirectlyIn(link, desktop)) {
            helper.WriteErrorLog(std::string(kTextLinkOutsideFolder) + link);
            continue;
        }
        auto files = EntryFiles(helper, entry);
        if (files && helper.IsFileExist(files->target) && PlaceLink(helper, entry, *files, desktop))
            record.desktopLinks.insert(link);
    }

    if (!startMenuEntries) return -1;
    // The Start-menu folders the product made; one that stood before is not the product's. Over the product's own
    // installation, those that its record says the product made stand already, and stay the product's.
    PathSet madeFolders;
    if (IsProductInstallFolder(InstallDir))
        for (const auto& folder : ReadShortcutRecord(InstallDir + "\\shortcut.ini").startMenuFolders)
            if (IsPathWithin(folder, programs)) madeFolders.insert(folder);
    for (TextList entry : *startMenuEntries) {
        entry.resize(std::max<size_t>(entry.size(), 5));
        std::string folderText = entry[0];
        if (!theProductConfig.NameEngVersion.empty()) {
            size_t cut = folderText.find('\\');
            folderText =
                theProductConfig.NameEngVersion + (cut == std::string::npos ? std::string() : folderText.substr(cut));
        }
        std::string folder = programs;
        bool inside = true;
        for (size_t pos = 0; pos <= folderText.size();) {
            size_t end = folderText.find('\\', pos);
            if (end == std::string::npos) end = folderText.size();
            if (end > pos) {
                folder += "\\" + folderText.substr(pos, end - pos);
                if (!IsPathWithin(folder, programs)) {
                    inside = false;
                    break;
                }
                if (helper.CreateDirectories(folder) == 1) madeFolders.insert(folder);
            }
            pos = end + 1;
        }
        const std::string link = folder + "\\" + entry[1];
        if (!inside || !IsDirectlyIn(link, folder)) {
            helper.WriteErrorLog(std::string(kTextLinkOutsideFolder) + link);
            continue;
        }
        auto files = EntryFiles(helper, entry);
        if (!files || !helper.IsFileExist(files->target) || !PlaceLink(helper, entry, *files, folder)) continue;
        record.startMenuLinks->insert(link);
        // The uninstall removes a recorded folder once the links in it are gone and nothing else is left; the
        // Programs folder itself is never recorded.
        if (folder != programs && madeFolders.count(folder)) record.startMenuFolders.insert(folder);
    }

    if (!theProductConfig.NameEngVersion.empty()) DeleteIconCache();

    return run_files::WriteFile(InstallDir + "\\shortcut.ini", ShortcutRecordText(record)) ? 0 : -1;
}

int CFileThread::RemoveShortcuts(const std::string& movedTo) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    std::string installFolder;
    helper.ReadRegValue(ProductKey, "Directory", installFolder);
    const bool moved = !movedTo.empty() && !zv::win::IsDirectory(installFolder);
    const std::string recordPath = (moved ? movedTo : installFolder) + "\\shortcut.ini";
    if (!helper.IsFileExist(recordPath)) return -1;
    std::string desktop, programs;
    helper.GetDesktopDir(desktop);
    helper.GetProgramsDir(programs);

    // The record can name any path: only the product's links on the desktop and below Programs go, and the folders
    // below Programs that the install made, once nothing is left in them.
    const ShortcutRecord record = ReadShortcutRecord(recordPath);
    for (const auto& link : record.desktopLinks) {
        if (IsDirectlyIn(link, desktop))
            RemoveProductLink(helper, link, installFolder);
        else
            helper.WriteErrorLog(std::string(kTextLinkOutsideFolder) + link);
    }
    for (const auto& link :
         record.startMenuLinks ? *record.startMenuLinks : FilesIn(record.startMenuFolders, programs)) {
        if (IsPathWithin(link, programs))
            RemoveProductLink(helper, link, installFolder);
        else
            helper.WriteErrorLog(std::string(kTextLinkOutsideFolder) + link);
    }
    // The deepest first: a folder's own folders come after it in the record's order.
    for (auto folder = record.startMenuFolders.rbegin(); folder != record.startMenuFolders.rend(); ++folder) {
        if (IsPathWithin(*folder, programs))
            run_files::RemoveFolder(*folder);
        else
            helper.WriteErrorLog(std::string(kTextLinkOutsideFolder) + *folder);
    }
    if (!moved) helper.DeleteOneFile(recordPath);
    std::string folders;
    for (const auto& folder : record.startMenuFolders) folders += folder + ",";
    return static_cast<int>(zv::win::Utf8ToCp936(folders).size());
}
