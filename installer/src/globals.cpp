/*
 * Holds the state that the runs and the helper share, with its values at program start.
 */
#include "quillset/globals.h"

int InstallMode = kModeInstall;
int SavedInstallMode = kModeInstall;
std::string InstallDir;
std::string InstallerFileName;
std::string Language = "zh_cn";
std::string ProductKey = kDefaultProductKey;
InstallLogFile InstallLog;
std::string FailedCopyList;
std::string FailedPackageList;
std::string FailedScriptList;
// Nonzero turns UninstallRun into a rollback, which sets it back to 0 at its end.
int RollbackPending = 0;
int InstallFailed = 0;
bool RollbackComplete = true;
std::string RunRefusal;
std::string UninstallLeftFolder;
std::string SetAsideList;
bool UpgradeScriptsOk = true;
std::string JavaDirName = "java";
ProductConfig theProductConfig;
