#include "run_steps.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/plan_folder.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "run_files.h"
#include "user_entries.h"
#include "zv/win/file.h"
#include "zv/win/process.h"
#include "zv/win/registry.h"
#include "zv/win/service.h"

using zv::win::RootKey;

namespace run_steps {
namespace {

constexpr uint32_t kRegistrationWaitMs = 60000;

struct RootName {
    const char* name;
    RootKey root;
};
constexpr std::array<RootName, 5> kRootNames = {{{"HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
                                                 {"HKEY_CURRENT_USER", RootKey::CurrentUser},
                                                 {"HKEY_CLASSES_ROOT", RootKey::ClassesRoot},
                                                 {"HKEY_USERS", RootKey::Users},
                                                 {"HKEY_CURRENT_CONFIG", RootKey::CurrentConfig}}};

// A start mode as its leading decimal digits; a text that does not begin with one reads as 0.
int StartMode(const std::string& text) {
    int mode = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || mode > 100000) break;
        mode = mode * 10 + (c - '0');
    }
    return mode;
}

void WriteRegistryEntry(CInstallHelper& helper, const TextList& entry, int& failed) {
    const std::string& rootName = FieldAt(entry, 0);
    const std::string& key = FieldAt(entry, 1);
    const std::string& typeName = FieldAt(entry, 4);
    std::vector<uint8_t> data;
    int size = 0, type = 0;
    if (helper.ConvertRegValue(FieldAt(entry, 3), typeName, data, size, type) == -1) {
        const std::string head = "注册项 " + key + " 类型 \"" + typeName + "\"";
        if (type == -1) {
            helper.WriteErrorLog(head + "不支持或不存在, 设为REG_SZ");
            type = zv::win::kRegSz;
        } else {
            helper.WriteErrorLog(head + "数据转换有误");
        }
    }
    for (const auto& known : kRootNames) {
        if (rootName != known.name) continue;
        failed = WriteValueWithWayBack(known.root, key, FieldAt(entry, 2), data.data(), static_cast<size_t>(size),
                                       static_cast<uint32_t>(type));
    }
    if (failed != 0) WriteErrorLineIfOpen(IDS_WRITE_REGISTRY_FAILED, ".\r\n");
}

// Creates a service once its way back is kept; false when it cannot be.
bool CreateService(const std::string& name, const std::string& commandLine, int mode) {
    if (!RunJournal::Instance().WillCreateService(name, commandLine, ServiceStartType(mode))) return false;
    CInstallHelper::Instance()->CreateAndStartService(name, commandLine, mode);
    return true;
}

}  // namespace

void PrepareInstallFolder(const UserEntries& stood) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    // The service controller of an earlier installation goes once the run can make it again.
    if (RunJournal::Instance().WillRemoveService(kServiceController)) helper.StopAndDeleteService(kServiceController);
    // The backups are the product's: the user's own files named alike stay, and so does a folder of theirs that could
    // not be listed. Each one that goes is kept in the run's record first.
    helper.DeleteFilesByPattern(InstallDir, ".old", [&](const std::string& relative) { return stood.Keeps(relative); });
    helper.CreateDirectories(InstallDir);
}

std::string TemporaryFolder() { return InstallDir + "temp\\"; }

void RemoveTemporaryFolder(const UserEntries& stood) {
    RemoveUnlessTheUsers(*CInstallHelper::Instance(), InstallDir + "temp", "temp", true, stood);
}

void RemoveUnpackedManifest() { PlanFolder::RemoveLeft(InstallDir); }

void RefuseRun() {
    RunRefusal = RunJournal::Instance().Refusal();
    RunJournal::Instance().Finish();
    InstallLog.Close();
    RollbackPending = 0;
    InstallFailed = -1;
    RollbackComplete = false;
}

int ExtractSelected(const std::string& source, const std::vector<std::string>& zips, IExtractProgress* progress,
                    int& position) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    int result = helper.ExtractPackages(source, TemporaryFolder(), zips, progress, position);
    for (const auto& zip : zips) helper.DeleteOneFile(TemporaryFolder() + zip + "\\manifest.ini");
    return result;
}

void StopProductProcesses() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    helper.EnableDebugPrivilege();
    helper.KillProductProcesses();
}

bool CopyUninstaller() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    const std::string copy = InstallDir + ".\\" + InstallerFileName;
    if (helper.IsFileExist(copy)) helper.DeleteOneFile(copy);
    if (run_files::CopyFile(".\\" + InstallerFileName, InstallDir + ".\\uninstall.exe")) return true;
    WriteErrorLineIfOpen(IDS_COPY_INSTALLER_FAILED, ".\r\n");
    return false;
}

bool CopyHelpFile() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    if (!helper.IsFileExist(".\\Help.chm")) return false;
    run_files::MakeFolder(InstallDir + "\\Doc\\");
    if (run_files::CopyFile(".\\Help.chm", InstallDir + "\\Doc\\Help.chm")) return true;
    WriteErrorLineIfOpen(IDS_COPY_HELP_FAILED, ".\r\n");
    return false;
}

int WriteValueWithWayBack(RootKey root, const std::string& key, const std::string& name, const void* data, size_t size,
                          uint32_t type) {
    // A value whose way back cannot be kept is not written.
    if (!RunJournal::Instance().WillWriteValue(root, key, name, type, data, size)) return -1;
    return CInstallHelper::Instance()->WriteRegValue(root, key, name, data, static_cast<int>(size), type);
}

void WriteRegistryEntries(const std::set<TextList>& entries, int& failed) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    for (const auto& entry : entries) WriteRegistryEntry(helper, entry, failed);
    zv::win::BroadcastSettingChange("EnvironMent");
}

void CreateServiceController() { CreateService(kServiceController, InstallDir + "\\" + kServiceControllerProgram, 0); }

void RegisterServices(const std::vector<TextList>& services) {
    // The product's services are listed for its uninstall: those an earlier run of the product listed that still
    // stand, and those of this run's list that stand with the program the run gives them, which it made or found as
    // the product's own. One that stood under the name otherwise is another's, and one the run did not make (its
    // program outside the install folder, or a start mode it does not know) is not listed.
    std::string earlier;
    CInstallHelper::Instance()->ReadRegValue(ProductKey, "RegisteredService", earlier);
    TextList listed;
    const auto list = [&](const std::string& name) {
        if (name != kServiceController && std::find(listed.begin(), listed.end(), name) == listed.end())
            listed.push_back(name);
    };
    for (const auto& name : SplitTokens(earlier, ';')) {
        const auto standing = zv::win::QueryService(name);
        if (standing && !standing->deletePending) list(name);
    }
    for (const auto& service : services) {
        const std::string& name = FieldAt(service, 0);
        const std::string commandLine = InstallDir + FieldAt(service, 1);
        if (!CreateService(name, commandLine, StartMode(FieldAt(service, 2)))) continue;
        const auto standing = zv::win::QueryService(name);
        if (standing && !standing->deletePending && standing->imagePath == commandLine) list(name);
    }
    std::string registered;
    for (const auto& name : listed) registered += name + ";";
    WriteValueWithWayBack(RootKey::LocalMachine, ProductKey, "RegisteredService", registered.c_str(),
                          registered.size() + 1, zv::win::kRegSz);
}

void RegisterControls(const std::vector<std::string>& controls) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    for (const auto& control : controls) {
        const std::string path = InstallDir + control;
        if (helper.RegisterServerDll(path) || !InstallLog.IsOpen()) continue;
        // The system's registration program, for a control that cannot register itself here.
        std::string system;
        helper.GetSystemDir(system);
        auto pid = helper.IsInsideInstallDir(path)
                       ? zv::win::StartProgram(system + "\\regsvr32.exe", {"/s", path}, std::string())
                       : std::nullopt;
        if (pid)
            zv::win::WaitForProgram(*pid, kRegistrationWaitMs, nullptr);
        else
            WriteErrorLineIfOpen(std::string(IDS_REGISTER) + path + std::string(IDS_FAILED));
    }
}

void RemoveRuntimeFolders(const UserEntries& stood) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    for (const char* folder : {"vc7", "vc8", "vc10"})
        RemoveUnlessTheUsers(helper, InstallDir + folder, folder, true, stood);
}

int EndRun(int failed) {
    theProductConfig.ApplyOemFiles();
    RunJournal& journal = RunJournal::Instance();
    // A change whose way back could not be kept was not made: the product is not whole.
    if (journal.StepRefused()) failed = -1;
    journal.End(failed != 0);
    journal.Finish();
    InstallLog.Close();
    RollbackPending = failed;
    InstallFailed = failed;
    return failed;
}

}  // namespace run_steps
