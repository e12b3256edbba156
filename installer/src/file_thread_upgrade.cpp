// The upgrade run: the checked patches are unpacked and their own scripts and programs, in patch
// version order, do the upgrading; then registry entries, services and controls. Like the install run it keeps its way
// back before each change, so that a failed upgrade is taken back to the installation as it was.
#include <algorithm>

#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "run_steps.h"
#include "user_entries.h"
#include "zv/win/file.h"

namespace {

bool NamesServiceController(const TextList& program) {
    return FieldAt(program, 0).find("ServiceControl") != std::string::npos;
}

constexpr const char* kPythonRuntime = "Python3.zip";

// The Python runtime that upgrade scripts need, unpacked once into the install folder's "patch"; false when it could
// not be unpacked whole: the log names it, and so does the list of what could not be unpacked.
bool UnpackPythonRuntime(CInstallHelper& helper) {
    const std::string folder = InstallDir + "patch\\";
    if (zv::win::PathExists(folder + "Python3") || !helper.IsFileExist(folder + kPythonRuntime)) return true;
    if (helper.ExtractZipTo(".\\patch\\", folder, kPythonRuntime) == 0) return true;
    WriteErrorLineIfOpen(std::string(IDS_EXTRACT) + kPythonRuntime + std::string(IDS_FAILED));
    FailedPackageList += std::string(kPythonRuntime) + " ";
    return false;
}

}  // namespace

int CFileThread::UpgradeRun() {
    int position = 1;
    InstallPlan* plan = BeginRun(&IInstallSink::UpdatePlan, position, true);
    if (!plan) return -1;
    CInstallHelper& helper = *CInstallHelper::Instance();
    RunJournal& journal = RunJournal::Instance();

    // A runtime or a patch that could not be unpacked whole leaves the upgrade incomplete: the run fails whatever the
    // registry writes below report, and is taken back. No script runs on a runtime that is not whole.
    const bool runtimeFailed = !UnpackPythonRuntime(helper);
    const bool patchFailed = run_steps::ExtractSelected(".\\patch\\", plan->m_selectedZips, m_pOwner, position) != 0;
    UpgradeScriptsOk = true;

    auto components = plan->m_components;
    std::stable_sort(components.begin(), components.end(), ComparePatchVersion);
    for (const auto& component : components) {
        run_steps::StopProductProcesses();
        SendStatus(std::string(IDS_COPYING) + component.first);
    }

    // The scripts and programs change the installed product: its way back is kept whole, and the record says that
    // what they change is the run's, before the first of them runs, or none of them runs and the run fails.
    const bool programsRun = !plan->m_exeFiles.empty() && journal.KeepForPrograms() && journal.WatchForNewFiles();
    auto programs = plan->m_exeFiles;
    std::stable_sort(programs.begin(), programs.end(), CompareExeEntryVersion);
    // A script that does not end with 0, or cannot be started, leaves the product half upgraded: the run fails, and
    // the script is named.
    bool scriptFailed = false;
    for (const auto& [zip, program] : programs) {
        const std::string& file = FieldAt(program, 0);
        if (!programsRun || NamesServiceController(program)) continue;
        if (EndsWith(file.c_str(), ".py")) {
            const std::string script = zip + "\\" + file;
            if (runtimeFailed || RunPythonScript(script) == 0) continue;
            UpgradeScriptsOk = false;
            scriptFailed = true;
            FailedScriptList += script + " ";
        } else {
            RunProgram(file, FieldAt(program, 1));
        }
    }
    SendProgress(position++);

    const bool uninstallerCopied = run_steps::CopyUninstaller();
    run_steps::CopyHelpFile();
    SendStatus(IDS_CREATING_SHORTCUTS);
    SendProgress(position++);
    SendStatus(IDS_WRITING_REGISTRY);
    int failed = 0;
    run_steps::WriteRegistryEntries(plan->m_regEntries, failed);

    for (const auto& [zip, program] : plan->m_exeFiles)
        if (programsRun && NamesServiceController(program)) RunProgram(FieldAt(program, 0), FieldAt(program, 1));
    if (programsRun) journal.RecordNewFiles();

    run_steps::RemoveTemporaryFolder(StoodBefore());
    SendProgress(position++);
    return FinishRun(*plan, position, runtimeFailed || patchFailed || scriptFailed || !uninstallerCopied ? -1 : failed);
}
