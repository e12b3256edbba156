// Desktop and Start-menu links of a new install and their record "shortcut.ini".
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "ansi_order.h"
#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "run_files.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/profile.h"

namespace {

constexpr const char* kSection = "general";
constexpr size_t kWholeValue = 1 << 20;  // the record's lists are read whole, never cut

bool IsWithin(const std::string& path, const std::string& folder) {
    std::string inner = zv::win::ToLinuxPath(path), outer = zv::win::ToLinuxPath(folder);
    if (outer.back() != '/') outer += '/';
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

bool IsDirectlyIn(const std::string& path, const std::string& folder) {
    std::string inner = zv::win::ToLinuxPath(path), outer = zv::win::ToLinuxPath(folder);
    size_t cut = inner.rfind('/');
    return cut != std::string::npos && cut > 0 && inner.substr(0, cut) == outer;
}

// The record lists each path once, in the byte order of the system code page.
using PathSet = std::set<std::string, AnsiOrder>;

std::string Join(const PathSet& items) {
    std::string out;
    for (const auto& i : items) out += i + ",";
    return out;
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

bool MakeLink(CInstallHelper& helper, const TextList& entry, const LinkFiles& files, const std::string& folder) {
    return helper.CreateShortcut(files.target, entry[3], folder, entry[1], FolderOf(files.target), 0, "", files.icon,
                                 1) != 0;
}

}  // namespace

int CFileThread::CreateShortcuts(ShortcutEntrySet* desktopEntries, ShortcutEntrySet* startMenuEntries) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    PathSet desktopLinks, startMenuFolders;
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
        if (files && helper.IsFileExist(files->target) && MakeLink(helper, entry, *files, desktop))
            desktopLinks.insert(link);
    }

    if (!startMenuEntries) return -1;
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
                if (!IsWithin(folder, programs)) {
                    inside = false;
                    break;
                }
                helper.CreateDirectories(folder);
            }
            pos = end + 1;
        }
        const std::string link = folder + "\\" + entry[1];
        if (!inside || !IsDirectlyIn(link, folder)) {
            helper.WriteErrorLog(std::string(kTextLinkOutsideFolder) + link);
            continue;
        }
        auto files = EntryFiles(helper, entry);
        if (!files || !helper.IsFileExist(files->target) || !MakeLink(helper, entry, *files, folder)) continue;
        // The Programs folder itself is never recorded: the uninstall removes recorded folders whole.
        if (folder != programs) startMenuFolders.insert(folder);
    }

    if (!theProductConfig.NameEngVersion.empty()) DeleteIconCache();

    const std::string record = InstallDir + "\\shortcut.ini";
    std::string text = zv::win::ProfileWithValue("", kSection, "DeskTop", Join(desktopLinks));
    text = zv::win::ProfileWithValue(text, kSection, "StartMenu", Join(startMenuFolders));
    return run_files::WriteFile(record, text) ? 0 : -1;
}

int CFileThread::RemoveShortcuts() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    std::string folder;
    helper.ReadRegValue(ProductKey, "Directory", folder);
    const std::string record = folder + "\\shortcut.ini";
    if (!helper.IsFileExist(record)) return -1;
    std::string desktop, programs;
    helper.GetDesktopDir(desktop);
    helper.GetProgramsDir(programs);

    // The record can name any path: only links on the desktop and folders below Programs go.
    std::string links;
    zv::win::GetPrivateProfileString(kSection, "DeskTop", "", links, kWholeValue, record);
    for (const auto& link : SplitCommaList(links)) {
        if (IsDirectlyIn(link, desktop))
            helper.DeleteOneFile(link);
        else
            helper.WriteErrorLog(std::string(kTextLinkOutsideFolder) + link);
    }
    std::string folders;
    size_t length = zv::win::GetPrivateProfileString(kSection, "StartMenu", "", folders, kWholeValue, record);
    for (const auto& dir : SplitCommaList(folders)) {
        if (IsWithin(dir, programs))
            helper.RemoveDirectoryTree(dir);
        else
            helper.WriteErrorLog(std::string(kTextLinkOutsideFolder) + dir);
    }
    helper.DeleteOneFile(record);
    return static_cast<int>(length);
}
