// The upgrade run: the checked patches are unpacked and their own scripts and programs, in patch
// version order, do the upgrading; then registry entries, services and controls.
#include <algorithm>

#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "run_steps.h"
#include "zv/win/file.h"

namespace {

bool NamesServiceController(const TextList& program) {
    return FieldAt(program, 0).find("ServiceControl") != std::string::npos;
}

// The Python runtime that upgrade scripts need, unpacked once into the install folder's "patch".
int UnpackPythonRuntime(CInstallHelper& helper) {
    const std::string folder = InstallDir + "patch\\";
    if (zv::win::PathExists(folder + "Python3") || !helper.IsFileExist(folder + "Python3.zip")) return 0;
    return helper.ExtractZipTo(".\\patch\\", folder, "Python3.zip");
}

}  // namespace

int CFileThread::UpgradeRun() {
    int position = 1;
    InstallPlan* plan = BeginRun(&IInstallSink::UpdatePlan, position, false);
    if (!plan) return -1;
    CInstallHelper& helper = *CInstallHelper::Instance();

    int failed = UnpackPythonRuntime(helper);
    failed = run_steps::ExtractSelected(".\\patch\\", plan->m_selectedZips, m_pOwner, position);
    UpgradeScriptsOk = true;

    auto components = plan->m_components;
    std::stable_sort(components.begin(), components.end(), ComparePatchVersion);
    for (const auto& component : components) {
        run_steps::StopProductProcesses();
        SendStatus(std::string(IDS_COPYING) + component.first);
    }

    auto programs = plan->m_exeFiles;
    std::stable_sort(programs.begin(), programs.end(), CompareExeEntryVersion);
    for (const auto& [zip, program] : programs) {
        const std::string& file = FieldAt(program, 0);
        if (NamesServiceController(program)) continue;
        if (EndsWith(file.c_str(), ".py")) {
            if (RunPythonScript(zip + "\\" + file) > 0) UpgradeScriptsOk = false;
        } else {
            RunProgram(file, FieldAt(program, 1));
        }
    }
    SendProgress(position++);

    run_steps::CopyUninstaller();
    run_steps::CopyHelpFile();
    SendStatus(IDS_CREATING_SHORTCUTS);
    SendProgress(position++);
    SendStatus(IDS_WRITING_REGISTRY);
    run_steps::WriteRegistryEntries(plan->m_regEntries, failed);

    for (const auto& [zip, program] : plan->m_exeFiles)
        if (NamesServiceController(program)) RunProgram(FieldAt(program, 0), FieldAt(program, 1));

    helper.RemoveDirectoryTree(run_steps::TemporaryFolder());
    SendProgress(position++);
    return FinishRun(*plan, position, failed);
}
