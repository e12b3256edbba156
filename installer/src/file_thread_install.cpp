// The new-install run: unpack and copy the selected packages, then the scripts, uninstaller, help,
// links, registry, version file, Java, programs, services and controls.
#include <algorithm>
#include <utility>
#include <vector>

#include "product_java_home.h"
#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "run_steps.h"
#include "user_entries.h"
#include "user_java_path.h"
#include "zv/win/registry.h"

namespace {

constexpr size_t kDatabaseTokenLength = 19;  // "#MYSQL_DESTINATION#"

// Fills the install folder into the database package's set-up script; the database folder's name.
std::string PrepareDatabaseScript(CInstallHelper& helper) {
    std::string folder, script;
    helper.FindMatchingDir("\\mysql*", folder);
    helper.FindFileInMatchingDir("\\mysql*", "\\bin\\mysql_init.bat", script);
    if (!helper.IsFileExist(script)) {
        helper.WriteErrorLog("替换变量#DESTINATION#,文件" + script + "不存在");
        return folder;
    }
    std::string destination = InstallDir;
    helper.RemoveTrailingBackslash(destination);
    helper.CollapseRepeats(destination, '\\');
    helper.ToForwardSlashes(destination);
    helper.ReplaceTokenInFile(script, "#DESTINATION#", destination);
    helper.ReplaceTokenInFile(script, "#MYSQL_DESTINATION#", destination + "/" + folder);
    return folder;
}

void PrepareViewerScript(CInstallHelper& helper) {
    std::string script;
    helper.FindFileInMatchingDir("\\*pvane*", "\\bin\\pvane_service.bat", script);
    if (helper.IsFileExist(script))
        helper.ReplaceTokenInFile(script, "%JAVA_HOME_PATH%", InstallDir + JavaDirName);
    else
        helper.WriteErrorLog("替换变量%JAVA_HOME_PATH%,文件" + script + "不存在");
}

void WriteVersionFile(CFileThread& worker, CInstallHelper& helper, const InstallPlan& plan) {
    VersionList versions;
    worker.CollectJarVersions(plan.m_versionPairs, versions);
    helper.WriteVersionFile(InstallDir, versions, LogTime(), Language, 64);
}

// JAVA_HOME at the packages' Java folder, recorded first as the product's: the uninstall knows it by that record.
void SetUpJava(CFileThread& worker, CInstallHelper& helper) {
    const std::string java = InstallDir + JavaDirName;
    if (!helper.IsDirectoryExist(java))
        helper.WriteErrorLog("未找到java或jre目录" + java);
    else if (!RecordProductJavaHome(java) || worker.SetJavaEnvironment(java) == 0)
        helper.WriteErrorLog(std::string(IDS_SET_JAVA_FAILED));
}

}  // namespace

int CFileThread::InstallRun() {
    int position = 1;
    InstallPlan* plan = BeginRun(&IInstallSink::ContentPlan, position, false);
    if (!plan) return -1;
    CInstallHelper& helper = *CInstallHelper::Instance();
    // The user's Java entry of PATH and JAVA_HOME where they stood before the product's first install, kept before the
    // run changes the environment or writes the product's values.
    const bool usersJavaKept = RecordUsersJava();

    // A package that could not be unpacked whole leaves the product incomplete: the run fails whatever the registry
    // writes below report, so the installation is rolled back.
    const int extractFailed = run_steps::ExtractSelected(".\\package\\", plan->m_selectedZips, m_pOwner, position);

    auto components = plan->m_components;
    std::stable_sort(components.begin(), components.end(), CompareComponentByName);
    for (const auto& [zip, treePath] : components) {
        run_steps::StopProductProcesses();
        SendStatus(std::string(IDS_COPYING) + treePath);
        helper.CopyTree(run_steps::TemporaryFolder() + zip, InstallDir);
    }

    const std::string databaseFolder = PrepareDatabaseScript(helper);
    if (std::string java = PackagesJavaFolder(InstallDir); !java.empty()) JavaDirName = std::move(java);
    PrepareViewerScript(helper);
    SendProgress(position++);

    // Without its uninstaller the product could not be removed: the run fails, and is taken back.
    const bool uninstallerCopied = run_steps::CopyUninstaller();
    if (run_steps::CopyHelpFile() && !plan->m_startMenuEntries.empty())
        plan->m_startMenuEntries.insert(
            {FieldAt(*plan->m_startMenuEntries.begin(), 0), "Help.lnk", "\\Doc\\Help.chm", "", ""});
    run_steps::RemoveTemporaryFolder(StoodBefore());
    SendProgress(position++);
    SendStatus(IDS_CREATING_SHORTCUTS);

    theProductConfig.CopyBrandingFiles();
    if (CreateShortcuts(&plan->m_desktopEntries, &plan->m_startMenuEntries) != 0)
        WriteErrorLineIfOpen(IDS_CREATE_SHORTCUTS_FAILED, ".\r\n");
    SendProgress(position++);
    SendStatus(IDS_WRITING_REGISTRY);

    int failed = run_steps::WriteValueWithWayBack(zv::win::RootKey::LocalMachine, ProductKey, "Directory",
                                                  InstallDir.c_str(), InstallDir.size() + 1, zv::win::kRegSz);
    if (failed != 0) WriteErrorLineIfOpen(IDS_WRITE_DIRECTORY_FAILED, ".\r\n");
    run_steps::WriteRegistryEntries(plan->m_regEntries, failed);

    if (FailedCopyList.empty()) {
        SendStatus(IDS_WRITING_VERSION);
        WriteVersionFile(*this, helper, *plan);
    }
    SetUpJava(*this, helper);

    // The packages' programs, then the database's command: what they may change of what stood in the folder keeps
    // its way back, and the record says that what they change is the run's, before the first of them runs, or none
    // runs and the run fails.
    std::vector<std::pair<std::string, std::string>> programs;
    for (const auto& [zip, program] : plan->m_exeFiles) programs.emplace_back(FieldAt(program, 0), FieldAt(program, 1));
    for (const auto& [name, texts] : plan->m_postInstallCommands) {
        if (name != kPostInstallDatabaseCommand) continue;
        std::string program = FieldAt(texts, 0);
        program.replace(0, kDatabaseTokenLength, databaseFolder);
        programs.emplace_back(std::move(program), FieldAt(texts, 1));
    }
    RunJournal& journal = RunJournal::Instance();
    if (!programs.empty() && journal.KeepForPrograms() && journal.WatchForNewFiles()) {
        for (const auto& [program, parameters] : programs) RunProgram(program, parameters);
        journal.RecordNewFiles();
    }

    return FinishRun(*plan, position, extractFailed != 0 || !usersJavaKept || !uninstallerCopied ? -1 : failed);
}
