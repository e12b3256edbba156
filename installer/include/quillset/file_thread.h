// Operations of the installer's worker that the runs share: links, program and script runners,
// the Java environment, component versions and the package orders.
#pragma once

#include <cstdint>
#include <string>

#include "quillset/install_plan.h"

class CFileThread {
public:
    // Links and their record "shortcut.ini" in the install folder
    int CreateShortcuts(ShortcutEntrySet* desktopEntries, ShortcutEntrySet* startMenuEntries);
    int RemoveShortcuts();

    // Runners
    void RunProgram(const std::string& program, const std::string& parameters);
    uint32_t RunPythonScript(const std::string& scriptName);
    void DeleteIconCache();

    // Java environment and component versions
    int SetJavaEnvironment(const std::string& javaHome);
    int RemoveJavaEnvironment(const std::string& javaHome);
    VersionList& CollectJarVersions(const VersionList& planVersions, VersionList& result);
    bool HasJavaHome();
    bool IsOldJdkInstalled();

    // Package orders: strict "less than" for std::sort
    static bool CompareComponentByName(const ComponentEntry& left, const ComponentEntry& right);
    static bool ComparePatchVersion(const ComponentEntry& left, const ComponentEntry& right);
    static bool CompareExeEntryVersion(const ExeFileEntry& left, const ExeFileEntry& right);
};

// True when `text` ends with `suffix`, bytes compared; false when either is missing.
bool EndsWith(const char* text, const char* suffix);

inline constexpr const char* kJavaPathEntry = "%JAVA_HOME%\\bin;%JAVA_HOME%\\jre\\bin";
