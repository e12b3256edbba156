#include <gtest/gtest.h>

#include <filesystem>

#include "run_fixture.h"
#include "zv/win/service.h"

namespace {

using zv::win::RootKey;
using zv::win::testing::TempRoot;

class UpgradeRunTest : public RunTest {
protected:
    // A product installed from the product's packages, and the install log open again as the
    // wizard's path page leaves it.
    void Installed() {
        ProductPackages();
        PlanProduct();
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
        InstallLog.Open(InstallDir + "installlog.txt", true);
    }
    // The installer's Python runtime: it records each script it is given in "order.txt" of the
    // install folder, and fails the scripts whose name holds "fail".
    void Interpreter() {
        Executable(".\\patch\\Python3\\python.exe",
                   "printf 'script %s\\n' \"$1\" >> " + order_ + "; case \"$1\" in *fail*) exit 2;; esac; exit 0");
    }
    const std::string order_ = TempRoot::Linux("D:\\P\\order.txt");
};

TEST_F(UpgradeRunTest, PatchesRunTheirScriptsInVersionOrderAndAFailedScriptOnlyMarksTheUpgrade) {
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

    const auto runs = RunAsTheWizard(kModeUpgrade);
    ASSERT_EQ(runs.size(), 1u) << "a failed script does not roll back";
    EXPECT_EQ(runs[0], (std::vector<std::string>{"progress 1", "label 正在解压5.4.0.10.zip", "bar 1",
                                                 "label 正在解压5.4.0.9.zip", "bar 2", "status 正在复制5.4.0.9.zip",
                                                 "status 正在复制5.4.0.10.zip", "progress 3", "status 正在创建快捷方式",
                                                 "progress 4", "status 正在写注册表", "progress 5",
                                                 "status 正在注册服务", "progress 6", "progress 20", "finished"}));
    EXPECT_FALSE(UpgradeScriptsOk);
    EXPECT_EQ(InstallFailed, 0);
    EXPECT_EQ(Read("D:\\P\\order.txt"),
              "script D:\\P\\\\temp\\5.4.0.9.zip\\fail.py\n"
              "script D:\\P\\\\temp\\5.4.0.9.zip\\upgrade.py\n"
              "script D:\\P\\\\temp\\5.4.0.10.zip\\upgrade.py\n"
              "service controller -restart\n");
    // The patches' files stay in the unpacked copies, which are gone; the services are the patches'.
    EXPECT_FALSE(Exists("D:\\P\\new.txt"));
    EXPECT_FALSE(Exists("D:\\P\\temp"));
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, "Software\\Plant", "Patch"), std::string("10") + '\0');
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"), std::string("PatchSvc;") + '\0');
    EXPECT_TRUE(zv::win::QueryService("PatchSvc"));
    EXPECT_EQ(Read("D:\\P\\executable\\app.exe"), "app");
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextUpgradeScriptFailed) + "2: D:\\P\\\\temp\\5.4.0.9.zip\\fail.py") +
                              ErrorLine("执行可执行程序D:/P/tools/Setup.PY", "失败\r\n"));
}

TEST_F(UpgradeRunTest, AScriptThatCannotStartCountsAsFailed) {
    Installed();
    Package(".\\patch\\5.4.0.1.zip", {{"upgrade.py", "print()"}}, "exefile1=upgrade.py\r\n");
    PlanUpgrade({"5.4.0.1"});
    ASSERT_EQ(RunAsTheWizard(kModeUpgrade).size(), 1u);
    EXPECT_FALSE(UpgradeScriptsOk);
    EXPECT_EQ(InstallFailed, 0);
    EXPECT_NE(LogBytes().find("patch\\Python3\\python.exe"), std::string::npos);
}

TEST_F(UpgradeRunTest, ALastPatchThatCannotBeUnpackedRollsTheInstallationBack) {
    Installed();
    Interpreter();
    Package(".\\patch\\5.4.0.1.zip", {{"upgrade.py", "print()"}}, "exefile1=upgrade.py\r\n");
    Package(".\\patch\\5.4.0.2.zip", {{"upgrade.py", "print()"}}, "exefile1=upgrade.py\r\n");
    PlanUpgrade({"5.4.0.1", "5.4.0.2"});
    TempRoot::Write(".\\patch\\5.4.0.2.zip", "PK\x03\x04 broken");

    const auto runs = RunAsTheWizard(kModeUpgrade);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(InstallFailed, 0);
    EXPECT_EQ(runs[1].back(), "finished");
    EXPECT_EQ(Listing("D:\\P"), (std::vector<std::string>{"data", "installlog.txt"}));
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "Directory"), "<none>");
    EXPECT_NE(LogBytes().find("5.4.0.2.zip"), std::string::npos);
}

// An install folder with a blank in its path, as "C:\Program Files\..." has: the script gets its whole path as one
// argument, and a script that fails is named in the install log with its exit code.
TEST_F(UpgradeRunTest, AScriptGetsItsWholePathInAFolderWithABlankAndItsFailureIsLogged) {
    InstallLog.Close();
    InstallDir = "D:\\Plant Apps\\QX\\";
    std::filesystem::create_directories(TempRoot::Linux(InstallDir));
    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));
    Executable(".\\patch\\Python3\\python.exe", "printf '%s|' \"$#\" \"$@\" > args.txt; exit 2");
    Package(".\\patch\\5.4.0.1.zip", {{"upgrade.py", "print()"}}, "exefile1=upgrade.py\r\n");
    PlanUpgrade({"5.4.0.1"});

    ASSERT_EQ(RunAsTheWizard(kModeUpgrade).size(), 1u) << "a failed script does not roll back";
    EXPECT_FALSE(UpgradeScriptsOk);
    const std::string script = "D:\\Plant Apps\\QX\\\\temp\\5.4.0.1.zip\\upgrade.py";
    EXPECT_EQ(Read(InstallDir + "args.txt"), "1|" + script + "|");
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextUpgradeScriptFailed) + "2: " + script));
}

}  // namespace
