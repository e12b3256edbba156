#include "complete_page.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>

#include "installed_product.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "wizard_texts.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/process.h"

using zv::ui::ControlKind;

namespace {

// Starts a program without waiting, as the system's "run" does; its failure is not looked at.
void StartDetached(const std::string& program, const std::vector<std::string>& args) {
    zv::win::StartProgram(program, args, ".");
}

constexpr int kSelfDeleteTries = 30;

}  // namespace

std::string SelfDeleteScript(const std::string& modulePath, int processId) {
    // Ends only this uninstaller's own process and gives up after a bounded number of tries.
    const std::string quoted = "\"" + modulePath + "\"";
    return "cd /d %~dp0\r\n"
           "set /a tries=0\r\n"
           ":1\r\n"
           "taskkill /F /PID " +
           std::to_string(processId) +
           "\r\n"
           "del " +
           quoted +
           "\r\n"
           "set /a tries+=1\r\n"
           "if exist " +
           quoted + " if %tries% lss " + std::to_string(kSelfDeleteTries) +
           " (ping -n 2 127.0.0.1 >nul & goto 1)\r\n"
           "del %0\r\n";
}

CInstallationCompleteDialog::CInstallationCompleteDialog() : CPropertyDialog(104, 215) {
    AddStatic(IDC_TITLE, kCompleteTitle, 113, 6, 174, 14);
    AddStatic(IDC_RESULT, "", 113, 31, 145, 14);
    zv::ui::Control& failed = AddControl(ControlKind::Edit, IDC_FAILED_FILES, "", 113, 64, 184, 144);
    failed.multiLine = failed.readOnly = true;
}

bool CInstallationCompleteDialog::OnSetActive() {
    Sheet()->SetWizardButtons(zv::ui::PSWIZB_FINISH);
    if (!FailedCopyList.empty()) Sheet()->SetFinishText(std::string(IDS_CLOSE));
    Sheet()->GetButton(zv::ui::ID_WIZBACK)->enabled = false;
    return true;
}

bool CInstallationCompleteDialog::OnInitDialog() {
    // The files that could not be copied, the packages and patches that could not be unpacked and the upgrade scripts
    // that failed, by name.
    std::string failed;
    if (!FailedCopyList.empty()) failed = std::string(IDS_COPY_FAILED_HEAD) + FailedCopyList;
    if (!FailedPackageList.empty())
        failed += (failed.empty() ? "" : "\r\n") + std::string(kTextExtractFailedHead) + FailedPackageList;
    if (!FailedScriptList.empty())
        failed += (failed.empty() ? "" : "\r\n") + std::string(kTextScriptFailedHead) + FailedScriptList;
    InstallMode = SavedInstallMode;
    // An uninstall that found no product in the folder removed none of its files: the page names the folder.
    const bool filesLeft = InstallMode == kModeUninstall && InstallFailed == 0 && !UninstallLeftFolder.empty();
    if (filesLeft) failed += (failed.empty() ? "" : "\r\n") + std::string(kTextNotAProductFolder) + UninstallLeftFolder;
    if (!SetAsideList.empty()) failed += (failed.empty() ? "" : "\r\n") + std::string(kTextSetAsideHead) + SetAsideList;
    // Why a run did not begin is the result, and stands whole at the head of the list too: a reason that names its
    // folders is longer than the result's line.
    if (!RunRefusal.empty()) failed = RunRefusal + (failed.empty() ? "" : "\r\n") + failed;
    if (!failed.empty())
        SetControlText(IDC_FAILED_FILES, failed);
    else
        GetDlgItem(IDC_FAILED_FILES)->visible = false;
    // Shown: the installer's store keeps the list of what was set aside no longer.
    RunJournal::Instance().SetAsideShown();
    if (zv::ui::Control* result = GetDlgItem(IDC_RESULT)) {
        if (!RunRefusal.empty()) {
            // The run did not begin and changed nothing: the log's reason, never that it was done or rolled back.
            result->text = RunRefusal;
        } else if (InstallFailed != 0 && InstallMode == kModeUpgrade) {
            // The upgrade was taken back whatever its scripts did; the log names what failed and what stayed.
            result->text = std::string(RollbackComplete ? kTextUpgradeRolledBack : kTextUpgradeRollbackFailed);
        } else if (InstallMode != kModeUninstall && !UpgradeScriptsOk) {
            // The install log, which names each script that failed.
            std::string text = FormatText(IDS_UPGRADE_SCRIPTS_FAILED, InstallDir + std::string(kInstallLogName));
            result->text = text;
            MessageBox(text, ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONERROR);
        } else if (InstallMode != kModeUninstall && InstallFailed == 0) {
            result->text = std::string(IDS_INSTALL_DONE);
        } else if (InstallFailed != 0) {
            // The rollback is done only when nothing of the run stayed; the log names what did.
            result->text = std::string(RollbackComplete ? IDS_ROLLED_BACK : kTextRollbackFailed);
        } else {
            result->text = std::string(filesLeft ? kTextUninstallLeftFiles : IDS_UNINSTALL_DONE);
        }
        result->focused = true;
    }
    return true;
}

bool CInstallationCompleteDialog::OnWizardFinish() {
    if (!RunRefusal.empty()) return true;  // nothing follows a run that did not begin, the uninstaller stays
    CInstallHelper& helper = *CInstallHelper::Instance();
    if (helper.IsDirectoryExist(kPatchFolder) == 1 && InstallMode == kModeInstall && FailedCopyList.empty())
        StartDetached(".\\" + InstallerFileName, {});
    if (InstallMode == kModeUninstall) DeleteSelf();
    if (InstallMode == kModeInstall) {
        RunStartScript("\\mysql*", "\\bin\\mysql_start.bat", kMysqlStartNotFound, "");
        RunStartScript("\\*pvane*", "\\bin\\pvane_start.bat", kViewerStartNotFound, "");
    }
    return true;
}

void CInstallationCompleteDialog::RunStartScript(const std::string& pattern, const std::string& script,
                                                 std::string_view message, const char* parameters) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    std::string path;
    helper.FindFileInMatchingDir(pattern, script, path);
    if (helper.IsFileExist(path) == 1)
        helper.RunAndWait(path, parameters, kStartScriptTimeoutMs);
    else
        helper.WriteErrorLog(std::string(message) + path);
}

void CInstallationCompleteDialog::DeleteSelf() {
    std::string module = zv::win::ProgramPath();
    std::string name = module.substr(module.rfind('\\') + 1);
    if (strcasecmp(name.c_str(), "uninstall.exe") != 0) return;
    const std::string batch = module + ".bat";
    std::FILE* file = zv::win::OpenFile(batch, "wb");
    if (!file) return;
    std::string lines = SelfDeleteScript(module, static_cast<int>(getpid()));
    std::fwrite(lines.data(), 1, lines.size(), file);
    std::fclose(file);
    StartDetached("attrib", {"+h", batch});
    StartDetached(batch, {});
}
