// Machine-wide JAVA_HOME and PATH, and the versions of the web modules.
#include <array>

#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "registry_value.h"

namespace {

constexpr const char* kJavaHome = "JAVA_HOME";

// Each pattern starts with a backslash because it is appended directly to the library folder's
// path.
constexpr std::array<const char*, 12> kJarPatterns = {
    "\\tonel-base-*.jar",    "\\tonel-cm-*.jar",   "\\tonel-dm-*.jar",    "\\tonel-sm-*.jar",
    "\\tonel-res-*.jar",     "\\tonel-face-*.jar", "\\tonel-event-*.jar", "\\tonel-op-*.jar",
    "\\tonel-opagent-*.jar", "\\tonel-au-*.jar",   "\\tonel-is-*.jar",    "\\tonel-ol-*.jar"};

// The machine's JAVA_HOME, which the registry holds (the installer's own environment is not the machine's): how its
// read ended, and its text up to its terminating zero.
ValueRead MachineJavaHome(std::string& text) {
    StoredValue value;
    const ValueRead read = ReadStoredValue(zv::win::RootKey::LocalMachine, kEnvironmentKey, kJavaHome, value);
    // The text is set however the read ended, so a caller must look at the returned state before
    // relying on it.
    text = TextOf(value);
    return read;
}

}  // namespace

// Returns 0 on failure, which SetUpJava logs. JAVA_HOME is written first, and if that fails PATH
// is left alone.
int CFileThread::SetJavaEnvironment(const std::string& javaHome) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    if (!helper.SetSystemEnv(kJavaHome, zv::win::kRegSz, javaHome)) return 0;
    // An entry already in PATH counts as success, so a repeated install does not add it twice.
    if (helper.FindInEnvList("PATH", kJavaPathEntry) >= 0) return 1;
    int added = helper.AddToEnvList("PATH", kJavaPathEntry, 2);
    if (!added) helper.WriteErrorLog(std::string(IDS_UNKNOWN_PATH_VALUE));
    return added;
}

int CFileThread::RemoveJavaEnvironment(const std::string& javaHome, bool keepPathEntry) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    int result = 1;
    std::string machine;
    // JAVA_HOME goes only while it still equals the given folder exactly; a value changed since
    // then stays, and the result remains 1.
    if (!javaHome.empty() && MachineJavaHome(machine) == ValueRead::Read && machine == javaHome)
        result = helper.DeleteSystemEnv(kJavaHome);
    if (!keepPathEntry) helper.RemoveFromEnvList("PATH", kJavaPathEntry);
    return result;
}

// Appends to `result` without clearing it and returns that same list. Of the plan's pairs only
// "tonelrz" is taken; the other versions come from jar names.
VersionList& CFileThread::CollectJarVersions(const VersionList& planVersions, VersionList& result) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    for (const auto& pair : planVersions)
        if (pair.first == "tonelrz") result.push_back(pair);
    std::string viewer;
    helper.FindMatchingDir("\\*pvane*", viewer);
    const std::string library = viewer + "\\webapps\\tonel\\WEB-INF\\lib";
    for (const char* pattern : kJarPatterns) {
        std::string jar;
        helper.FindMatchingDir("\\" + library + pattern, jar);
        if (jar.empty()) continue;
        size_t first = jar.find('-');
        size_t second = first == std::string::npos ? std::string::npos : jar.find('-', first + 1);
        // The name needs two hyphens and at least one character between the second and the four of
        // ".jar"; this also keeps the length below from wrapping around.
        if (second == std::string::npos || second + 1 + 4 >= jar.size()) {
            helper.WriteErrorLog("获取jar包版本文件名格式不一致" + jar);
            continue;
        }
        // For "tonel-base-1.2.jar", 18 characters with `second` at 10, this gives "tonel-base" and
        // 18 - 4 - 10 - 1 = 3 characters, "1.2".
        result.emplace_back(jar.substr(0, second), jar.substr(second + 1, jar.size() - 4 - second - 1));
    }
    return result;
}

// Any outcome but Missing counts as present, even when the value could not be read as text.
bool CFileThread::HasJavaHome() {
    std::string text;
    return MachineJavaHome(text) != ValueRead::Missing;
}

bool CFileThread::IsOldJdkInstalled() {
    std::string version;
    if (CInstallHelper::Instance()->ReadRegValue("SOFTWARE\\JavaSoft\\Java Development Kit", "CurrentVersion",
                                                 version) != 0)
        return false;
    return version < "1.8";
}
