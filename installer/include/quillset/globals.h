// State shared by the wizard and the worker's runs. The wizard writes it before a run starts and
// reads what a run wrote only after the run reported back, so it is used without locks.
#pragma once

#include <string>

#include "quillset/install_log.h"
#include "quillset/product_config.h"

inline constexpr int kModeInstall = 0;
inline constexpr int kModeUpgrade = 1;
inline constexpr int kModeUninstall = 2;

extern int InstallMode;
extern int SavedInstallMode;
extern std::string InstallDir;         // Windows form, ends with a backslash
extern std::string InstallerFileName;  // without folder
extern std::string Language;           // "zh_cn" or the installer name's language part
extern std::string ProductKey;         // below HKEY_LOCAL_MACHINE
extern InstallLogFile InstallLog;
extern std::string FailedCopyList;     // names of files that failed to copy, each followed by a blank
extern std::string FailedPackageList;  // packages and patches that could not be unpacked, each followed by a blank
extern std::string FailedScriptList;   // upgrade scripts that failed, as patch\script, each followed by a blank
extern int RollbackPending;
extern int InstallFailed;
extern bool RollbackComplete;   // false when the rollback of a recorded install run left some of it behind
extern std::string RunRefusal;  // why the run chosen did not begin, as the log says it; empty when it began
// The folder whose program files an uninstall left, as the log names it, for it was not the product's; empty when it
// removed them.
extern std::string UninstallLeftFolder;
// What taking back an ended run set aside that may be the user's: each path, " -> " and where it went, one a line.
extern std::string SetAsideList;
extern bool UpgradeScriptsOk;
extern std::string JavaDirName;
extern ProductConfig theProductConfig;

inline constexpr const char* kDefaultProductKey = "Software\\Wow6432Node\\Morvanta\\tonelqx\\Install";
// The product's uninstall entry below HKEY_LOCAL_MACHINE.
inline constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tonelqx";
inline constexpr const char* kDefaultProductId = "tonelqx";
