// Product processes, programs with a time-out, services and control registration.
#include <array>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "zv/win/control.h"
#include "zv/win/error.h"
#include "zv/win/process.h"
#include "zv/win/service.h"

namespace {

// Programs the termination spares, by substring of the lower-cased path.
constexpr std::array<const char*, 5> kSparedPrograms = {"install", "uninstall", "mysqld", "tomcat8", "redis-server"};

// Changes only the letters A to Z. The bytes of other UTF-8 characters pass through unchanged, so
// a path and the text searched in it stay comparable.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Cuts at the last backslash, "D:\App\run.exe" giving "D:\App"; a path without one comes back
// whole.
std::string FolderOf(const std::string& path) {
    size_t cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(0, cut);
}

}  // namespace

int CInstallHelper::EnableDebugPrivilege() { return 1; }  // processes of the same user need no privilege here

// Returns -1 only when the processes cannot be listed. A process that resists termination is
// logged and the result is still 0.
int CInstallHelper::KillProductProcesses() {
    auto processes = zv::win::ListProcesses();
    if (!processes) return -1;
    std::string match;
    // The default id steps in only when the value cannot be read; a value that reads as empty
    // leaves match empty.
    if (ReadRegValue(ProductKey, "Directory", match) != 0) match = kDefaultProductId;
    match = LowerAscii(match);
    if (match.empty()) return 0;  // an empty match would be found in every path
    for (const auto& process : *processes) {
        std::string path = LowerAscii(process.imagePath);
        if (path.empty() || path.find(match) == std::string::npos) continue;
        bool spared = false;
        // The whole path is searched, so a folder name containing "install" spares every program
        // below it.
        for (const char* s : kSparedPrograms) spared = spared || path.find(s) != std::string::npos;
        if (spared) continue;
        if (!zv::win::TerminateProcess(process.pid))
            WriteErrorLineIfOpen(std::string(IDS_CLOSE_PROCESS) + path + std::string(IDS_FAILED), ".\r\n");
    }
    return 0;
}

void CInstallHelper::RunAndWait(const std::string& path, const char* parameters, uint32_t timeoutMs) {
    std::string params = parameters ? parameters : "";
    // Only the parameters are turned, before they are split; the program path keeps its
    // backslashes, which FolderOf needs to find the working folder.
    ToForwardSlashes(params);
    auto pid = zv::win::StartProgram(path, zv::win::SplitCommandLine(params), FolderOf(path));
    if (!pid) {
        WriteErrorLog("执行可执行程序 " + path + " 失败");
        return;
    }
    if (zv::win::WaitForProgram(*pid, timeoutMs, nullptr) == zv::win::WaitResult::TimedOut)
        WriteErrorLog(path + "执行超时");
}

// Gives 0 for modes other than 0 and 1, which CreateAndStartService takes as the sign to create
// nothing.
uint32_t ServiceStartType(int mode) {
    return mode == 0 ? zv::win::kServiceAutoStart : mode == 1 ? zv::win::kServiceDemandStart : 0;
}

int CInstallHelper::CreateAndStartService(const std::string& name, const std::string& commandLine, int mode) {
    const uint32_t start = ServiceStartType(mode);
    if (start == 0) return 0;
    if (!IsInsideInstallDir(commandLine)) {
        WriteErrorLog(std::string(kTextPathOutsideInstallDir) + commandLine);
        return 0;
    }
    // Only a service created by this very call is started, and only in mode 0.
    if (zv::win::CreateService(name, name, commandLine, start) == zv::win::kErrorSuccess && mode == 0)
        zv::win::StartService(name);
    return 0;
}

int CInstallHelper::StopAndDeleteService(const std::string& name) {
    zv::win::StopService(name);
    zv::win::DeleteService(name);
    return 0;
}

int CInstallHelper::RegisterServerDll(const std::string& path) {
    if (!IsInsideInstallDir(path)) {
        WriteErrorLog(std::string(kTextPathOutsideInstallDir) + path);
        return 0;
    }
    // Starts out negative, so success needs both a call that took place and a result of zero or
    // more from it.
    int32_t result = -1;
    return zv::win::RegisterControl(path, &result) == zv::win::RegisterOutcome::Called && result >= 0 ? 1 : 0;
}
