#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/error.h"
#include "zv/win/service.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::RootKey;
using zv::win::testing::TempRoot;

class UpgradeRunTest : public RunTest {
protected:
    // A product installed from the product's packages, with files the user added to it, its service controller
    // stopped by the administrator, the uninstall entry the product's first installer left, and the install log open
    // again as the wizard's path page leaves it.
    void Installed() {
        ProductPackages();
        PlanProduct();
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
        TempRoot::Write("D:\\P\\config\\user.cfg", "the user's settings");
        TempRoot::Write("D:\\P\\executable\\my-notes.txt", "the user's notes");
        ASSERT_EQ(zv::win::StopService("ServiceControl"), zv::win::kErrorSuccess);
        const std::string uninstaller = "D:\\P\\uninstall.exe";
        ASSERT_EQ(zv::win::RegCreateKey(RootKey::LocalMachine, kUninstallKey), zv::win::kErrorSuccess);
        ASSERT_EQ(zv::win::RegSetValue(RootKey::LocalMachine, kUninstallKey, "UninstallString", zv::win::kRegSz,
                                       uninstaller.c_str(), uninstaller.size() + 1),
                  zv::win::kErrorSuccess);
        InstallLog.Open(InstallDir + "installlog.txt", true);
    }
    // The installer's Python runtime: it records each script it is given in "order.txt" of the
    // install folder, and fails the scripts whose name holds "fail".
    void Interpreter() {
        Executable(".\\patch\\Python3\\python.exe",
                   "printf 'script %s\\n' \"$1\" >> " + order_ + "; case \"$1\" in *fail*) exit 2;; esac; exit 0");
    }
    // Outside the install folder, which the rollback of a failed upgrade takes back.
    const std::string order_ = TempRoot::Linux("D:\\order.txt");
};

// A script that fails does not keep the later ones from running, and fails the upgrade, which is taken back.
TEST_F(UpgradeRunTest, PatchesRunTheirScriptsInVersionOrderAndAFailedScriptFailsTheUpgrade) {
    Installed();
    Interpreter();
    Executable("D:\\P\\bin\\ServiceControl.exe", "echo \"service controller $*\" >> " + order_);
    Package(
        ".\\patch\\5.4.0.10.zip", {{"upgrade.py", "print()"}, {"new.txt", "not copied"}},
        "exefile1=upgrade.py\r\nexefile2=bin\\ServiceControl.exe||-restart\r\n"
        "reg1=HKEY_LOCAL_MACHINE||Software\\Plant||Patch||10||REG_SZ\r\nservice1=PatchSvc||executable\\patch.exe\r\n");
    Package(".\\patch\\5.4.0.9.zip", {{"fail.py", "raise"}, {"upgrade.py", "print()"}},
            "exefile1=fail.py\r\nexefile2=upgrade.py\r\nexefile3=tools\\Setup.PY\r\n");
    PlanUpgrade({"5.4.0.10", "5.4.0.9"});
    const auto registry = RegistryAndServices();

    const auto runs = RunAsTheWizard(kModeUpgrade);
    ASSERT_EQ(runs.size(), 2u) << "a failed script rolls the upgrade back";
    EXPECT_EQ(runs[0], (std::vector<std::string>{"progress 1", "label 正在解压5.4.0.10.zip", "bar 1",
                                                 "label 正在解压5.4.0.9.zip", "bar 2", "status 正在复制5.4.0.9.zip",
                                                 "status 正在复制5.4.0.10.zip", "progress 3", "status 正在创建快捷方式",
                                                 "progress 4", "status 正在写注册表", "progress 5",
                                                 "status 正在注册服务", "progress 6", "progress 20", "finished"}));
    EXPECT_FALSE(UpgradeScriptsOk);
    EXPECT_EQ(InstallFailed, -1);
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(FailedScriptList, "5.4.0.9.zip\\fail.py ");
    EXPECT_EQ(Read("D:\\order.txt"),
              "script D:\\P\\\\temp\\5.4.0.9.zip\\fail.py\n"
              "script D:\\P\\\\temp\\5.4.0.9.zip\\upgrade.py\n"
              "script D:\\P\\\\temp\\5.4.0.10.zip\\upgrade.py\n"
              "service controller -restart\n");
    // The patches' files stay in the unpacked copies, which are gone; the registry and the services are as before.
    EXPECT_FALSE(Exists("D:\\P\\new.txt"));
    EXPECT_FALSE(Exists("D:\\P\\temp"));
    EXPECT_EQ(RegistryAndServices(), registry);
    EXPECT_EQ(Read("D:\\P\\executable\\app.exe"), "app");
    const std::string log = LogBytes();
    EXPECT_NE(log.find(ErrorLine(std::string(kTextUpgradeScriptFailed) + "2: D:\\P\\\\temp\\5.4.0.9.zip\\fail.py")),
              std::string::npos);
    EXPECT_NE(log.find(ErrorLine("执行可执行程序D:/P/tools/Setup.PY", "失败\r\n")), std::string::npos);
}

TEST_F(UpgradeRunTest, AScriptThatCannotStartCountsAsFailed) {
    Installed();
    Package(".\\patch\\5.4.0.1.zip", {{"upgrade.py", "print()"}}, "exefile1=upgrade.py\r\n");
    PlanUpgrade({"5.4.0.1"});
    ASSERT_EQ(RunAsTheWizard(kModeUpgrade).size(), 2u) << "the upgrade is taken back";
    EXPECT_FALSE(UpgradeScriptsOk);
    EXPECT_EQ(InstallFailed, -1);
    EXPECT_EQ(FailedScriptList, "5.4.0.1.zip\\upgrade.py ");
    EXPECT_NE(LogBytes().find("patch\\Python3\\python.exe"), std::string::npos);
}

// Where the script of PatchThatChangesTheProduct says that it ran, outside the install folder.
constexpr const char* kScriptRan = "D:\\script-ran.txt";

// A patch whose script changes the installed product as upgrade scripts do: files written in place, the user's file
// among them, removed, moved and added, a folder removed and one added; it registers a service and writes registry
// values, one in a key of its own. The script's shell text ends with `then`.
void PatchThatChangesTheProduct(const std::string& zip, const std::string& then = "") {
    RunTest::Executable(".\\patch\\Python3\\python.exe",
                        "printf patched > executable/app.exe; printf ' changed' >> config/user.cfg; rm doc/readme.txt; "
                        "mv executable/my-notes.txt executable/moved.txt; rm -r mysql-5.7; "
                        "printf new > executable/new.dll; mkdir plugins && printf p > plugins/p.dll; printf ran > " +
                            TempRoot::Linux(kScriptRan) + then);
    RunTest::Package(".\\patch\\" + zip, {{"upgrade.py", "print()"}},
                     "exefile1=upgrade.py\r\nservice1=PatchSvc||executable\\patch.exe||1\r\n"
                     "reg1=HKEY_LOCAL_MACHINE||Software\\Plant||Patch||10||REG_SZ\r\n"
                     "reg2=HKEY_LOCAL_MACHINE||Software\\Patch\\Sub||On||1||REG_DWORD\r\n");
}

void DamagedPatch(const std::string& zip) { TempRoot::Write(".\\patch\\" + zip, "not a zip"); }

// The script of PatchThatChangesTheProduct changes the product, then exits with 3.
void PatchWhoseScriptFails(const std::string& zip) { PatchThatChangesTheProduct(zip, "; exit 3"); }

// The Python runtime that the run unpacks into the install folder, damaged; a patch whose script would change the
// product.
void DamagedPythonRuntime() {
    PatchThatChangesTheProduct("5.4.1.0.zip");
    TempRoot::Write("D:\\P\\patch\\Python3.zip", "the runtime's marker");
    ASSERT_TRUE(MakeZip(".\\patch\\Python3.zip", {{"python.exe", "py"}, {"Lib/os.py", "os"}}));
    RunTest::DamageFirstEntry(".\\patch\\Python3.zip");
}

struct FailedUpgrade {
    const char* name;
    std::function<void()> patches;  // lays the patches beside the installer
    std::vector<std::string> planned;
    const char* failedPatch;  // named in the log; none where the registry refuses the patch's writes
    bool scriptRuns;          // the script of PatchThatChangesTheProduct changed the product before the run failed
    const char* failedScript = nullptr;  // the script that failed the run, as the page names it
};

const FailedUpgrade kFailedUpgrades[] = {
    {"OnlyADamagedPatch", [] { DamagedPatch("5.4.2.0.zip"); }, {"5.4.2.0"}, "5.4.2.0.zip", false},
    // The good patch's registry writes come last and succeed: the damaged one fails the run all the same.
    {"ADamagedPatchAfterOneThatChangedTheProduct",
     [] {
         PatchThatChangesTheProduct("5.4.1.0.zip");
         DamagedPatch("5.4.2.0.zip");
     },
     {"5.4.1.0", "5.4.2.0"},
     "5.4.2.0.zip",
     true},
    // The manifests are read no further than a damaged patch: the good one after it brings nothing.
    {"ADamagedPatchBeforeAGoodOne",
     [] {
         DamagedPatch("5.4.1.0.zip");
         PatchThatChangesTheProduct("5.4.2.0.zip");
     },
     {"5.4.1.0", "5.4.2.0"},
     "5.4.1.0.zip",
     false},
    {"ARegistryWriteRefusedAfterTheScriptChangedTheProduct",
     [] {
         PatchThatChangesTheProduct("5.4.1.0.zip");
         zv::win::RefuseRegistryWritesForTesting(true, "Software\\Plant");
     },
     {"5.4.1.0"},
     nullptr,
     true},
    {"AScriptThatFailsAfterItChangedTheProduct",
     [] { PatchWhoseScriptFails("5.4.1.0.zip"); },
     {"5.4.1.0"},
     nullptr,
     true,
     "5.4.1.0.zip\\upgrade.py"},
    // Without its uninstaller the product could not be removed.
    {"AnUninstallerThatCannotBeCopied",
     [] {
         PatchThatChangesTheProduct("5.4.1.0.zip");
         std::filesystem::remove(TempRoot::Linux(std::string(".\\") + kInstallerName));
     },
     {"5.4.1.0"},
     nullptr,
     true},
    // No script runs on a runtime that could not be unpacked whole.
    {"ADamagedPythonRuntime", DamagedPythonRuntime, {"5.4.1.0"}, "Python3.zip", false},
};

void PrintTo(const FailedUpgrade& c, std::ostream* out) { *out << c.name; }

class FailedUpgradeTest : public UpgradeRunTest, public ::testing::WithParamInterface<FailedUpgrade> {};

// A failed upgrade is taken back to the installation as it was: the product's files and the user's, with their
// modes, owners and times, the links, the whole registry with the services, the uninstall entry and the stopped
// service controller among them; the log names the patch or the script that failed.
TEST_P(FailedUpgradeTest, LeavesTheInstallationAsItWas) {
    const FailedUpgrade& c = GetParam();
    Installed();
    c.patches();
    const auto folder = WholeInstallFolder();
    const auto desktop = Snapshot(zv::win::DesktopFolder()), menu = Snapshot(zv::win::ProgramsFolder());
    const auto registry = RegistryAndServices();
    ASSERT_EQ(Read("D:\\P\\executable\\app.exe"), "app");
    PlanUpgrade(c.planned);

    const auto runs = RunAsTheWizard(kModeUpgrade);
    zv::win::RefuseRegistryWritesForTesting(false);

    ASSERT_EQ(runs.size(), 2u) << "the run failed and was rolled back";
    EXPECT_EQ(InstallFailed, -1);
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(runs[1].back(), "finished");
    EXPECT_EQ(Differences(folder, WholeInstallFolder()), "");
    EXPECT_EQ(Read("D:\\P\\config\\user.cfg"), "the user's settings");
    EXPECT_EQ(Read("D:\\P\\executable\\my-notes.txt"), "the user's notes");
    EXPECT_EQ(Snapshot(zv::win::DesktopFolder()), desktop);
    EXPECT_EQ(Snapshot(zv::win::ProgramsFolder()), menu);
    EXPECT_EQ(RegistryAndServices(), registry);
    EXPECT_FALSE(Exists(RunJournal::RecordPath("D:\\P\\")));
    EXPECT_EQ(Exists(kScriptRan), c.scriptRuns);
    if (c.failedPatch) {
        EXPECT_NE(LogBytes().find(ErrorLine(std::string(IDS_EXTRACT) + c.failedPatch + std::string(IDS_FAILED))),
                  std::string::npos)
            << c.failedPatch;
        EXPECT_NE(FailedPackageList.find(c.failedPatch), std::string::npos);
    }
    EXPECT_EQ(FailedScriptList, c.failedScript ? std::string(c.failedScript) + " " : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedUpgradeTest, ::testing::ValuesIn(kFailedUpgrades),
                         [](const auto& info) { return std::string(info.param.name); });

// An install folder with a blank in its path, as "C:\Program Files\..." has: the script gets its whole path as one
// argument, and a script that fails is named in the install log with its exit code.
TEST_F(UpgradeRunTest, AScriptGetsItsWholePathInAFolderWithABlankAndItsFailureIsLogged) {
    InstallLog.Close();
    InstallDir = "D:\\Plant Apps\\QX\\";
    std::filesystem::create_directories(TempRoot::Linux(InstallDir));
    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));
    // What the script is given lands outside the install folder, which the rollback of the failed upgrade takes back.
    Executable(".\\patch\\Python3\\python.exe",
               "printf '%s|' \"$#\" \"$@\" > " + TempRoot::Linux("D:\\args.txt") + "; exit 2");
    Package(".\\patch\\5.4.0.1.zip", {{"upgrade.py", "print()"}}, "exefile1=upgrade.py\r\n");
    PlanUpgrade({"5.4.0.1"});

    ASSERT_EQ(RunAsTheWizard(kModeUpgrade).size(), 2u) << "a failed script rolls the upgrade back";
    EXPECT_FALSE(UpgradeScriptsOk);
    const std::string script = "D:\\Plant Apps\\QX\\\\temp\\5.4.0.1.zip\\upgrade.py";
    EXPECT_EQ(Read("D:\\args.txt"), "1|" + script + "|");
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextUpgradeScriptFailed) + "2: " + script));
}

}  // namespace
