/*
 * Puts the installer's process-wide globals back to fixed start values both before and after each
 * test, so that no test depends on the one before it, and gives tests the log in its exact bytes.
 */
#include "installer_fixture.h"

#include "quillset/run_journal.h"

namespace {

void ResetGlobals() {
    InstallLog.Close();
    InstallMode = kModeInstall;
    SavedInstallMode = kModeInstall;
    InstallDir = "D:\\P\\";
    InstallerFileName = "quillset.exe";
    Language = "zh_cn";
    ProductKey = kDefaultProductKey;
    FailedCopyList.clear();
    FailedPackageList.clear();
    FailedScriptList.clear();
    RollbackPending = 0;
    InstallFailed = 0;
    RollbackComplete = true;
    RunRefusal.clear();
    RunJournal::Instance().Clear();
    UpgradeScriptsOk = true;
    JavaDirName = "java";
    theProductConfig = ProductConfig();
}

}  // namespace

InstallerTest::InstallerTest() {
    ResetGlobals();
    // Needs the reset first, which sets InstallDir. The member root_ is built before this body
    // runs, so the temporary root is already in place.
    zv::win::CreateDirectory(InstallDir);
    SetLogTimeForTesting(kLogTime);
}

InstallerTest::~InstallerTest() {
    // Closes the log while root_ still exists, as members are destroyed only after this body.
    ResetGlobals();
    SetLogTimeForTesting("");
}

std::string InstallerTest::LogBytes() {
    // Closed first so that lines still buffered reach the file before it is read.
    InstallLog.Close();
    return zv::win::testing::TempRoot::Read(InstallDir + "installlog.txt");
}

std::string InstallerTest::ErrorLine(const std::string& text, const std::string& ending) {
    return FormatLogLine(kLogError, text, ending);
}
