#include "product_records.h"

#include <fcntl.h>

#include <cctype>
#include <string_view>

#include "journal_record.h"
#include "journal_store.h"
#include "product_java_home.h"
#include "quillset/globals.h"
#include "quillset/install_folder.h"
#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "run_steps.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/plain_path.h"
#include "zv/win/private_folder.h"
#include "zv/win/registry.h"
#include "zv/win/service.h"

namespace {

// The folder that holds what the path names (Windows form, ending with a backslash), as the file system spells it;
// empty for a path at the top.
std::string ParentFolder(const std::string& path) {
    std::string key = PathKey(path);
    const size_t cut = key.rfind('/');
    if (cut == std::string::npos || cut == 0) return {};
    key.resize(cut);
    return WithBackslash(zv::win::ToWindowsPath(key));
}

// A path that names the same place from wherever the program starts: one with a drive, or from the top.
bool IsAbsolute(const std::string& path) {
    return (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') ||
           (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

// The product's folder that a service's program lies in: the folder looked at where the program lies in it, else the
// nearest folder above the program that holds the product's version file, never a drive's root; empty where none does
// (another's program, which an earlier version listed too). A version file counts only in a folder that no other user
// can change, read through the folder held: one that another user may have put there tells nothing.
std::string ProductFolderOf(const std::string& program, const std::string& folder) {
    if (!IsAbsolute(program)) return {};
    for (std::string level = ParentFolder(program); !level.empty() && !IsNoProductFolder(level);
         level = ParentFolder(level)) {
        if (SameFolder(level, folder)) return level;
        zv::win::FolderCheck check;
        const zv::win::HeldFolder held = zv::win::ReachGuardedFolder(level, check);
        if (held.IsOpen() && held.IdentityOf(kVersionFileName).kind == zv::win::EntryKind::File) return level;
    }
    return {};
}

// Whether the product key names a product: the product's own uninstaller takes the product's name from the version
// file beside it, and where that could not be read, the key it reads has an empty level in its place.
bool ProductKeyNamesAProduct() { return ProductKey.find("\\\\") == std::string::npos; }

}  // namespace

ProductRecords ReadProductRecords(const std::string& folder) {
    ProductRecords records;
    const auto name = [&](const std::string& named) {
        if (named.empty()) return;
        if (SameFolder(named, folder)) {
            records.nameTheFolder = true;
            return;
        }
        for (const auto& other : records.others)
            if (SameFolder(other, named)) return;
        records.others.push_back(WithBackslash(named));
    };
    // The JAVA_HOME the product set is its install folder followed by its Java folder.
    if (const std::string javaHome = RecordedProductJavaHome(); IsAbsolute(javaHome)) name(ParentFolder(javaHome));
    // The service controller was made for the folder of the last install or upgrade, moved or gone since or not.
    name(ServiceControllerFolder());
    // Only a service that stands tells where its program lies; one whose deletion is pending is going.
    std::string services;
    if (CInstallHelper::Instance()->ReadRegValue(ProductKey, "RegisteredService", services) == 0)
        for (const auto& service : SplitTokens(services, ';')) {
            const auto status = zv::win::QueryService(service);
            if (status && !status->deletePending) name(ProductFolderOf(ServiceProgram(status->imagePath), folder));
        }
    // A run's record counts only from a store that no other user can change: another's record there tells nothing.
    for (const auto& run : RunJournal::UnfinishedFolders(ProductKey))
        if (JournalStore::UnfinishedRecordOf(run)) name(run);
    return records;
}

FolderFinding FindProductWithoutFolderRecord(const std::string& folder) {
    FolderFinding found;
    // An uninstaller beside no version file that it could read knows no product: nothing says that its folder is one.
    if (!ProductKeyNamesAProduct()) {
        found.verdict = FolderVerdict::NotTheInstallFolder;
        return found;
    }
    if (!zv::win::RegKeyExists(zv::win::RootKey::LocalMachine, ProductKey)) return found;
    found.records = ReadProductRecords(folder);
    const bool holds =
        !IsNoProductFolder(folder) && CInstallHelper::Instance()->IsFileExist(WithBackslash(folder) + kVersionFileName);
    found.verdict = holds && found.records.others.empty() ? FolderVerdict::Product : FolderVerdict::NotTheInstallFolder;
    return found;
}

std::string FolderRefusalText(const std::string& folder, const FolderFinding& found) {
    if (found.verdict == FolderVerdict::NoProduct) return std::string(kTextNoInstalledProduct);
    const ProductRecords& records = found.records;
    // The records may name this folder as well as others: they do not agree. Where they name only this one, no drive's
    // root, what keeps it from being the product's is the version file it lacks.
    std::string_view head = kTextNotTheInstallFolder;
    if (records.nameTheFolder && !records.others.empty())
        head = kTextRecordsDisagree;
    else if (records.nameTheFolder && !IsNoProductFolder(folder))
        head = kTextNoVersionFile;
    std::string text = std::string(head) + folder;
    std::vector<std::string> named = records.others;
    if (records.nameTheFolder) named.insert(named.begin(), folder);
    for (size_t i = 0; i < named.size(); ++i) {
        text += i == 0 ? std::string(kTextRecordedInstallFolders) : std::string(", ");
        text += named[i];
        if (!zv::win::IsDirectory(named[i])) text += kTextRecordedFolderGone;
    }
    return text;
}

std::string ServiceProgram(const std::string& imagePath) {
    if (imagePath.empty() || imagePath[0] != '"') return imagePath;
    const size_t close = imagePath.find('"', 1);
    return imagePath.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

std::string ServiceControllerFolder() {
    const auto controller = zv::win::QueryService(run_steps::kServiceController);
    if (!controller || controller->deletePending) return {};
    const std::string program = ServiceProgram(controller->imagePath);
    // Names compared as the file system on Windows compares them, whatever their case.
    const std::string key = PathKey(program), tail = PathKey(std::string("\\") + run_steps::kServiceControllerProgram);
    const auto folded = [](const std::string& text) {
        std::string out = text;
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    if (!IsAbsolute(program) || key.size() <= tail.size() || !folded(key).ends_with(folded(tail))) return {};
    return WithBackslash(zv::win::ToWindowsPath(key.substr(0, key.size() - tail.size())));
}

bool SameFolder(const std::string& a, const std::string& b) {
    if (PathKey(a) == PathKey(b)) return true;
    // What each path names, links followed: one folder reached by two spellings (another drive letter, a link).
    const auto named = [](const std::string& path) {
        return zv::win::IdentityAt(AT_FDCWD, zv::win::ToLinuxPath(path).c_str(), 0);
    };
    const zv::win::FileIdentity first = named(a), second = named(b);
    return first.kind == zv::win::EntryKind::Folder && second.kind == zv::win::EntryKind::Folder &&
           first.volume == second.volume && first.index == second.index;
}
