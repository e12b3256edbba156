// The uninstall run, which is also the rollback of a failed install or upgrade.
#include <algorithm>
#include <array>

#include "journal_record.h"
#include "product_java_home.h"
#include "product_records.h"
#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_folder.h"
#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "run_steps.h"
#include "user_entries.h"
#include "user_java_path.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/service.h"

using zv::win::RootKey;

namespace {

// The product's folders, removed whole; the progress after each is 5 for the first up to 15.
constexpr std::array<const char*, 11> kProductFolders = {
    "executable", "doc", "web", "include", "library", "vc8", "vc10", "python27", "wizard", "config", "executable_x64"};
constexpr int kFirstFolderPosition = 5;

constexpr const char* kOemKey = "Software\\Microsoft\\Windows\\CurrentVersion\\zudirovod";
// The files that mark a folder as one the product was installed into: its uninstaller and its version file.
constexpr std::array<const char*, 2> kProductMarkers = {"uninstall.exe", kVersionFileName};

constexpr std::array<const char*, 3> kUserKeys = {"Software\\tonelqx KX", "Software\\tonelqx Plinster",
                                                  "Software\\c:\\tonelqx"};

// Folder of the running program, ending with a backslash like every install folder; empty where its path has none.
std::string OwnFolder() {
    const std::string self = zv::win::ProgramPath();
    const size_t cut = self.rfind('\\');
    return cut == std::string::npos ? std::string() : self.substr(0, cut + 1);
}

// Only a folder the product was installed into is emptied: never a drive root, and only one that
// holds the product's uninstaller or its version file.
bool IsProductFolder(CInstallHelper& helper, const std::string& folder) {
    if (IsNoProductFolder(folder)) return false;
    for (const char* marker : kProductMarkers)
        if (helper.IsFileExist(folder + "\\" + marker)) return true;
    return false;
}

// The program's path relative to the folder it lies in, in Windows form, one backslash between its parts.
std::string RelativeTo(const std::string& program, const std::string& folder) {
    std::string relative = PathKey(program).substr(PathKey(folder).size() + 1);
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return relative;
}

// The services whose program lies in one of the folders, the paths compared as the file system spells them: the
// product's own, whether a list of the product names them or not (the service controller, those an earlier run listed
// before an upgrade listed its own). A service whose program lies elsewhere, or is a file of the user's that stood in
// the folder before the product's first install, is another's and stays.
std::vector<std::string> ServicesIn(const std::vector<std::string>& folders, const UserEntries& users) {
    std::vector<std::string> names;
    for (const auto& name : zv::win::ListServices()) {
        const auto status = zv::win::QueryService(name);
        if (!status) continue;
        const std::string program = ServiceProgram(status->imagePath);
        const bool inside = std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
            return IsPathWithin(program, folder) && !users.Keeps(RelativeTo(program, folder));
        });
        if (inside) names.push_back(name);
    }
    return names;
}

// Whether the folder holds anything of what the product's uninstall takes: anything but the folder "data", the install
// log and what stood there before the product's first install.
bool HoldsProductFiles(CInstallHelper& helper, const std::string& folder, const UserEntries& users) {
    std::vector<std::string> names;
    helper.FindFiles(folder + "\\*", names);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        if (name == "." || name == ".." || name == kInstallLogName || users.Keeps(name) || users.Holds(name))
            return false;
        return name != "data" || !zv::win::IsDirectory(folder + name);
    });
}

// Where the product's folder (`base`) no longer stands, the folder the user moved it to: the uninstaller's own folder
// where it holds the product's version file. None otherwise.
std::string MovedProductFolder(CInstallHelper& helper, const std::string& base) {
    if (zv::win::IsDirectory(base)) return {};
    const std::string own = OwnFolder();
    return !IsNoProductFolder(own) && helper.IsFileExist(own + kVersionFileName) ? own : std::string();
}

// Everything in the install folder goes but the folder "data", what stood there before the product's first install
// and, in a rollback, the install log. The product's markers go last: an uninstall ended before them leaves a product
// folder, which the next uninstall empties.
void SweepInstallFolder(CInstallHelper& helper, bool rollback, const UserEntries& users) {
    std::vector<std::string> names;
    helper.FindFiles(InstallDir + "\\*", names);
    std::stable_partition(names.begin(), names.end(), [](const std::string& name) {
        return std::find(kProductMarkers.begin(), kProductMarkers.end(), name) == kProductMarkers.end();
    });
    for (const auto& name : names) {
        if (name == "." || name == "..") continue;
        const std::string path = InstallDir + "\\" + name;
        const bool folder = zv::win::IsDirectory(path);
        if (folder ? name != "data" : !(rollback && name == "installlog.txt"))
            RemoveUnlessTheUsers(helper, path, name, folder, users);
    }
}

}  // namespace

void CFileThread::RollbackUpgrade() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    RunJournal& journal = RunJournal::Instance();
    SendProgress(2);
    SendStatus(kTextRestoringUpgrade);
    // The product's programs let go of its files before the files go back (the services the run made stop first).
    helper.EnableDebugPrivilege();
    helper.KillProductProcesses();
    RollbackComplete = journal.Rollback();
    SendProgress(kFirstFolderPosition + static_cast<int>(kProductFolders.size()) - 1);
    journal.Finish();
    if (m_pOwner) m_pOwner->OnUninstallDone();
    RollbackPending = 0;
}

int CFileThread::UninstallRun() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    RunJournal& journal = RunJournal::Instance();
    const bool rollback = RollbackPending != 0;
    // A failed upgrade takes back only what it did: the product it upgraded stays installed.
    if (rollback && journal.HoldsFailedUpgrade()) {
        RunRefusal.clear();
        RollbackUpgrade();
        return 0;
    }
    // The product's folder: the registered one, else, in a user's uninstall, the uninstaller's own where it holds the
    // product. A rollback without a registered folder knows none: it works in the folder the wizard chose.
    std::string directory;
    const bool registered = helper.ReadRegValue(ProductKey, "Directory", directory) == 0 && !directory.empty();
    UninstallLeftFolder.clear();
    if (!rollback && !registered) {
        // The runs of the product whose installers were ended, one ended before it registered its folder among them,
        // are taken back first, each by its record in its own folder: the product's records then say where it stands.
        for (const auto& folder : RunJournal::UnfinishedFolders(ProductKey)) {
            InstallDir = folder;
            journal.RecoverUnfinished(folder);
            InstallLog.Close();
        }
        directory = OwnFolder();
        InstallDir = directory;
        if (const FolderFinding found = FindProductWithoutFolderRecord(directory);
            found.verdict != FolderVerdict::Product) {
            // The product is not installed here: not at all (another installer removed it meanwhile, or it never
            // was), or in another folder (this is the setup folder, a drive's root, a copy of the product's folder, or
            // one its records do not agree on). Nothing here is the product's, and nothing changes; the page and one
            // line of the folder's log say so.
            RunRefusal = FolderRefusalText(directory, found);
            helper.WriteErrorLog(RunRefusal);
            if (m_pOwner) m_pOwner->OnUninstallDone();
            return 0;
        }
    }
    const bool known = !directory.empty();
    if (!rollback) InstallDir = directory;
    // The rollback of a run with its record takes back exactly what that run did to files and folders, whatever the
    // folder holds. Otherwise the install folder is locked for this run and a record that an ended installer left for
    // it is taken back first, and so are those it left for other folders of the product, which it may have ended
    // before it registered them (without a registered folder, these went before the folder was taken). Where another
    // installer works on the folder, or the installer's store for it can be changed by another user, nothing is
    // touched.
    const bool recorded = rollback && journal.HoldsFailedRun();
    RunRefusal.clear();
    if (!recorded) {
        if (journal.Start(WithBackslash(InstallDir)) == RunJournal::Started::Refused) {
            RunRefusal = journal.Refusal();
            if (m_pOwner) m_pOwner->OnUninstallDone();
            RollbackPending = 0;
            return 0;
        }
        if (registered || rollback)
            for (const auto& folder : RunJournal::UnfinishedFolders(ProductKey))
                if (PathKey(folder) != PathKey(WithBackslash(InstallDir))) journal.RecoverUnfinished(folder);
    }

    // The folder taken without its record is recorded before anything goes, for every later step and for the next
    // uninstall where this one is ended on the way, the product's version file gone.
    if (!recorded && known && !registered)
        run_steps::WriteValueWithWayBack(RootKey::LocalMachine, ProductKey, "Directory", InstallDir.c_str(),
                                         InstallDir.size() + 1, zv::win::kRegSz);

    // Without a known folder the product's folders are looked for in the install folder, never in the current one.
    const std::string base = WithBackslash(known ? directory : InstallDir);
    // Decided before anything goes: the uninstaller and the version file are swept too.
    const bool removeFolders = !recorded && IsProductFolder(helper, base);
    const bool sweep = !recorded && IsProductFolder(helper, InstallDir);

    // What stood in the product's folder before its first install there.
    const UserEntries users = known ? UserEntries::Read() : UserEntries();
    // Where the user moved the product's folder, the product's files stay, and the record of its links is read there.
    const std::string moved = !recorded && known ? MovedProductFolder(helper, base) : std::string();
    // An installation that an earlier version made did not record the JAVA_HOME it set: where it is known as the
    // product's, the record is made before anything goes, so that an uninstall ended on the way, its Java folder gone,
    // still takes it away when run again.
    if (!recorded && known) AdoptProductJavaHome(directory, users);

    // The rollback of a recorded run removes only the services its record says the run made (Rollback). Otherwise the
    // services the product listed go, and so does every service whose program lies in a product folder this run
    // empties, before its files go: an uninstall ended on the way finds them there the next time.
    std::string services;
    const bool listed = helper.ReadRegValue(ProductKey, "RegisteredService", services) == 0;
    // The product's folder counts whatever it holds now, emptied by an uninstall that was ended or moved away by the
    // user: the services whose programs lie or lay there are the product's, but at a drive's root, where every program
    // lies. The service controller made for the folder is the product's there too. So no service of the product
    // outlives its key.
    std::vector<std::string> folders;
    if (removeFolders || (!recorded && known && !IsNoProductFolder(base))) folders.push_back(base);
    if (sweep) folders.push_back(InstallDir);
    std::vector<std::string> inFolders = ServicesIn(folders, users);
    const std::string controllerFolder = ServiceControllerFolder();
    if (!recorded && known && !controllerFolder.empty() && SameFolder(controllerFolder, base) &&
        std::find(inFolders.begin(), inFolders.end(), run_steps::kServiceController) == inFolders.end())
        inFolders.push_back(run_steps::kServiceController);
    if (listed || !inFolders.empty()) {
        SendStatus(IDS_UNREGISTERING_SERVICES);
        if (!recorded)
            for (const auto& name : SplitTokens(services, ';')) helper.StopAndDeleteService(name);
        for (const auto& name : inFolders)
            if (journal.WillRemoveService(name)) helper.StopAndDeleteService(name);
    }

    SendProgress(2);
    SendStatus(IDS_DELETING_SHORTCUTS);
    if (!recorded) RemoveShortcuts(moved);
    SendProgress(4);
    SendStatus(IDS_DELETING_PROGRAM_FILES);

    // Whether the Java entry stood in PATH then, the JAVA_HOME that stood, and the one the product set.
    const bool userJavaPath = UserJavaPathStood();
    const auto userJavaHome = UserJavaHomeStood();
    const auto productJavaHome = known ? ProductJavaHome(directory, users) : std::nullopt;

    // The rollback of a recorded run takes back the keys and values that the run wrote or removed, and only those
    // (Rollback): what stood before it, an earlier installation's among them, stays.
    if (!recorded && helper.IsFileExist((moved.empty() ? base : moved) + "executable\\config\\oem_version.xml"))
        helper.DeleteRegTree(kOemKey, RootKey::LocalMachine);

    // Where the product's files stay, the page and the log name the folder that holds them: the product's folder where
    // it holds any, or the one it was moved to; none where they went before (an uninstall ended once it had emptied the
    // folder).
    if (!recorded && !removeFolders)
        UninstallLeftFolder = moved.empty() && HoldsProductFiles(helper, base, users) ? base : moved;
    if (!UninstallLeftFolder.empty()) helper.WriteErrorLog(std::string(kTextNotAProductFolder) + UninstallLeftFolder);
    int position = kFirstFolderPosition;
    for (const char* folder : kProductFolders) {
        if (removeFolders) RemoveUnlessTheUsers(helper, base + folder, folder, true, users);
        SendProgress(position++);
    }

    helper.EnableDebugPrivilege();
    helper.KillProductProcesses();

    const std::string removal = InstallDir + "\\bin\\service_remove.bat";
    if ((sweep || (recorded && journal.Touched(removal))) && helper.IsFileExist(removal)) {
        helper.RunAndWait(removal, "", kInfiniteWait);
        if (!recorded) helper.DeleteOneFile(removal);
    }

    if (recorded)
        RollbackComplete = journal.Rollback();
    else if (sweep)
        SweepInstallFolder(helper, rollback, WithBackslash(InstallDir) == base ? users : UserEntries());
    else if (removeFolders || WithBackslash(InstallDir) != base)
        helper.WriteErrorLog(std::string(kTextNotAProductFolder) + InstallDir);

    // The recorded run's own environment came back with its registry values. Where no product is recorded, nothing of
    // the environment is the product's: a second uninstall, or one after an uninstall ended once the key had gone,
    // leaves it as it stands. The user's JAVA_HOME is back before the product key that records it goes: an uninstall
    // ended before then finds it there the next time.
    if (!recorded && known) {
        RemoveJavaEnvironment(productJavaHome.value_or(std::string()), userJavaPath);
        if (userJavaHome) PutBackUserJavaHome(*userJavaHome, directory, users);
    }

    SendStatus(IDS_DELETING_REGISTRY);
    if (!recorded) {
        helper.DeleteRegTree(ProductKey, RootKey::LocalMachine);
        for (const char* key : kUserKeys) helper.DeleteRegTree(key, RootKey::CurrentUser);
    }

    journal.Finish();
    if (m_pOwner) m_pOwner->OnUninstallDone();
    RollbackPending = 0;
    return 0;
}
