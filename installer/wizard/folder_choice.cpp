#include "folder_choice.h"

#include <fcntl.h>
#include <unzip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <set>

#include "installed_product.h"
#include "quillset/globals.h"
#include "quillset/install_folder.h"
#include "quillset/install_log.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/private_folder.h"

namespace {

// The names of the files that every install writes into its folder.
constexpr std::array<const char*, 3> kRunFiles = {"uninstall.exe", "shortcut.ini", "tonelqx_version.xml"};
constexpr const char* kManifestName = "manifest.ini";  // unpacked, and deleted before the copy
// The help manual beside the installer, and its copy in the install folder.
constexpr const char* kHelpFile = ".\\Help.chm";
constexpr const char* kHelpCopy = "Doc\\Help.chm";
constexpr size_t kZipNameBuffer = 1024;

bool OnDrive(const std::string& folder) {
    return folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
           folder[2] == '\\';
}

// What the path names, links followed.
zv::win::FileIdentity Named(const std::string& path) {
    return zv::win::IdentityAt(AT_FDCWD, zv::win::ToLinuxPath(path).c_str(), 0);
}

bool SameFile(const zv::win::FileIdentity& a, const zv::win::FileIdentity& b) {
    return a.kind != zv::win::EntryKind::None && a.kind == b.kind && a.volume == b.volume && a.index == b.index;
}

// Whether anything stands at `path` (relative, Windows form) in the held folder, reached a level at a time, never
// through a link; a path with an empty level, "." or ".." names nothing in it.
bool StandsIn(const zv::win::HeldFolder& folder, std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto below = zv::win::GoBelow(folder, path);
    return below && below->parent.IdentityOf(below->name).kind != zv::win::EntryKind::None;
}

// Calls `found` with the path in the install folder of each file that a package beside the installer puts there. An
// entry's name is read into a bounded buffer, one at a time: a name that does not fit is passed over, and a damaged
// archive ends its listing where it can no longer be read.
void ForEachPackageFile(const std::function<void(const std::string&)>& found) {
    const auto zips = zv::win::FindFiles(std::string(kPackageFolder) + "\\*.zip");
    if (!zips) return;
    for (const auto& zip : *zips) {
        unzFile archive = unzOpen64(zv::win::ToLinuxPath(std::string(kPackageFolder) + "\\" + zip.name).c_str());
        if (!archive) continue;
        for (int rc = unzGoToFirstFile(archive); rc == UNZ_OK; rc = unzGoToNextFile(archive)) {
            char name[kZipNameBuffer];
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            if (info.size_filename >= sizeof name) continue;
            std::string path(name, info.size_filename);
            std::replace(path.begin(), path.end(), '/', '\\');
            path.erase(0, path.find_first_not_of('\\'));
            if (!path.empty() && path.back() != '\\' && path != kManifestName) found(path);
        }
        unzClose(archive);
    }
}

}  // namespace

std::string MachineForm(std::string typed) {
    std::replace(typed.begin(), typed.end(), '/', '\\');
    const size_t end = typed.find_last_not_of(" \\");
    if (end == std::string::npos) return typed.find('\\') == std::string::npos ? std::string() : "\\";
    typed = typed.substr(0, end + 1) + '\\';
    if (!OnDrive(typed)) return typed;
    std::vector<std::string> levels;
    for (size_t at = 3, cut; at < typed.size(); at = cut + 1) {
        cut = typed.find('\\', at);
        const std::string level = typed.substr(at, cut - at);
        if (level == "..") {
            if (!levels.empty()) levels.pop_back();
        } else if (!level.empty() && level != ".") {
            levels.push_back(level);
        }
    }
    std::string folder = typed.substr(0, 3);
    for (const std::string& level : levels) folder += level + '\\';
    return folder;
}

bool IsDriveRoot(const std::string& folder) { return folder == "\\" || (folder.size() == 3 && folder[1] == ':'); }

bool LiesInSetupFolder(const std::string& folder) {
    std::vector<zv::win::FileIdentity> setup = {Named("."), Named(kPackageFolder)};
    const std::string program = zv::win::ProgramPath();
    if (const size_t cut = program.rfind('\\'); cut != std::string::npos)
        setup.push_back(Named(program.substr(0, cut)));
    std::string level = folder.substr(0, folder.find_last_not_of('\\') + 1);
    // A drive's root holds every folder of the drive: it is not compared.
    while (!level.empty() && level.back() != ':') {
        const zv::win::FileIdentity named = Named(level);
        if (std::any_of(setup.begin(), setup.end(), [&](const auto& s) { return SameFile(s, named); })) return true;
        const size_t cut = level.rfind('\\');
        if (cut == std::string::npos || cut == 0) break;
        level.resize(cut);
    }
    return false;
}

FolderFindings FindInFolder(const std::string& folder) {
    FolderFindings found;
    zv::win::FolderCheck check;
    const zv::win::HeldFolder held = zv::win::ReachGuardedFolder(folder, check);
    if (!held.IsOpen()) return found;
    const bool ourLog = IsProductsLog(folder, held.IdentityOf(kInstallLogName));
    // What a run whose installer was ended made there is the product's too: the next run takes it back.
    const EndedRunFiles ended(folder);
    // A folder that cannot be listed may hold anything.
    const auto names = held.Names();
    found.holdsFiles = !names || std::any_of(names->begin(), names->end(), [&](const std::string& name) {
        return !(ourLog && name == kInstallLogName) && !ended.Holds(held, name);
    });
    if (!found.holdsFiles) return found;
    // Each name is looked for in the folder held as it is read, never by its path: only what stands is kept.
    std::set<std::string> standing;
    const auto look = [&](const std::string& name) {
        if (!standing.count(name) && StandsIn(held, name) && !ended.Holds(held, name)) standing.insert(name);
    };
    ForEachPackageFile(look);
    for (const char* name : kRunFiles) look(name);
    look(InstallerFileName);
    if (zv::win::IdentityOf(kHelpFile).kind != zv::win::EntryKind::None) look(kHelpCopy);
    found.productNames.assign(standing.begin(), standing.end());
    found.usersLog = !ourLog && StandsIn(held, std::string(kInstallLogName));
    return found;
}
