// Programs of the packages, upgrade scripts and the shell's icon cache.
#include <array>
#include <cstdlib>
#include <cstring>

#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "run_files.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/process.h"

namespace {

// Paths below the user's profile folder; the leading backslash joins them to it.
constexpr std::array<const char*, 11> kIconCacheFiles = {
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_16.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_32.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_48.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_96.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_256.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_1024.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_exif.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_idx.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_sr.db",
    "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_wide.db",
    "\\AppData\\Local\\IconCache.db",
};

void LogStartFailure(const std::string& file) { WriteErrorLineIfOpen("执行可执行程序" + file, "失败\r\n"); }

}  // namespace

// Case counts, a null argument gives false, and an empty suffix matches every text.
bool EndsWith(const char* text, const char* suffix) {
    if (!text || !suffix) return false;
    size_t t = std::strlen(text), s = std::strlen(suffix);
    // The length test must come first: with a longer suffix, the comparison would start before the
    // text.
    return t >= s && std::memcmp(text + t - s, suffix, s) == 0;
}

void CFileThread::RunProgram(const std::string& program, const std::string& parameters) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    std::string file = InstallDir + program;
    // A path outside the install folder is logged and skipped; the caller gets no result and goes
    // on with its next program.
    if (!helper.IsInsideInstallDir(file)) {
        helper.WriteErrorLog(std::string(kTextPathOutsideInstallDir) + file);
        return;
    }
    std::string params = parameters;
    helper.ToForwardSlashes(file);
    helper.ToForwardSlashes(params);
    size_t cut = program.rfind('\\');
    // The working folder is cut from `program`, which still has its backslashes, as `file` was
    // converted above. "\bin\setup.exe" gives the install folder's "\bin".
    const std::string folder = InstallDir + (cut == std::string::npos ? program : program.substr(0, cut));
    auto pid = zv::win::StartProgram(file, zv::win::SplitCommandLine(params), folder);
    if (!pid) {
        LogStartFailure(file);
        return;
    }
    // Waits without a limit and drops the exit code. InstallRun records the new files after this
    // returns, so the program must have ended by then.
    zv::win::WaitForProgram(*pid, zv::win::kInfinite, nullptr);
}

// Returns the script's exit code, or kScriptNotStarted when the interpreter could not be started;
// both failures are also logged.
uint32_t CFileThread::RunPythonScript(const std::string& scriptName) {
    std::string self = zv::win::ProgramPath();
    size_t cut = self.find_last_of("\\/");
    // The interpreter lies beside the running installer, the script in the install folder:
    // "D:\setup\installer.exe" gives "D:\setup\patch\Python3\python.exe".
    const std::string interpreter =
        (cut == std::string::npos ? std::string() : self.substr(0, cut)) + "\\patch\\Python3\\python.exe";
    const std::string script = InstallDir + "\\temp\\" + scriptName;
    // The script is one argument, whatever blanks its path holds.
    auto pid = zv::win::StartProgram(interpreter, {script}, InstallDir);
    if (!pid) {
        LogStartFailure(interpreter);
        return kScriptNotStarted;
    }
    uint32_t code = 0;
    zv::win::WaitForProgram(*pid, zv::win::kInfinite, &code);
    if (code != 0) WriteErrorLineIfOpen(std::string(kTextUpgradeScriptFailed) + std::to_string(code) + ": " + script);
    return code;
}

void CFileThread::DeleteIconCache() {
    const char* profile = std::getenv("USERPROFILE");
    if (!profile || !*profile) return;  // no Windows user profile: no icon cache to clear
    CInstallHelper& helper = *CInstallHelper::Instance();
    for (const char* file : kIconCacheFiles) {
        const std::string path = profile + std::string(file);
        // Which cache files exist differs between machines, so a missing one is no error.
        if (!helper.IsFileExist(path)) continue;
        // Windows refuses to delete a read-only file, so the attribute goes first. A failure here
        // is only logged, and the deletion is still tried.
        if (!run_files::SetReadOnly(path, false))
            WriteErrorLineIfOpen(std::string(IDS_REMOVE_ICON_CACHE) + path + std::string(IDS_HIDDEN_ATTRIBUTE_FAILED),
                                 ".\r\n");
        if (!helper.DeleteOneFile(path))
            WriteErrorLineIfOpen(std::string(IDS_REMOVE_ICON_CACHE) + path + std::string(IDS_FAILED), ".\r\n");
    }
}
