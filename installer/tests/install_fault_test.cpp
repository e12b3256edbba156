// Faults injected into a new install through the platform layer: what the target holds afterwards
// (rolled back or not, as the run's failure flag decides) and what the install log says.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "run_fixture.h"
#include "zv/win/codepage.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/registry.h"
#include "zv/win/service.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::RootKey;

// After the services the install recorded, if any.
const std::vector<std::string> kRollbackMessages = {"progress 2",     "status 正在删除快捷方式",
                                                    "progress 4",     "status 正在删除程序文件",
                                                    "progress 5",     "progress 6",
                                                    "progress 7",     "progress 8",
                                                    "progress 9",     "progress 10",
                                                    "progress 11",    "progress 12",
                                                    "progress 13",    "progress 14",
                                                    "progress 15",    "status 正在删除注册表",
                                                    "uninstall done", "progress 20",
                                                    "finished"};

// The desktop lies outside D:\P, so the folder snapshots cannot show whether a rollback took the
// link away.
bool HasDesktopLink() { return zv::win::LoadShortcut(zv::win::DesktopFolder() + "\\App").has_value(); }

// One row of the table. `inject` runs after the packages are laid out and before the snapshot, so
// files it puts into D:\P belong to the state a rollback must restore. `check` runs last, when
// holds and refusals are lifted. `rolledBack` sets how many runs are expected and the final value
// of InstallFailed.
struct Fault {
    const char* name;
    std::function<void(RunTest&)> inject;
    bool rolledBack;
    std::vector<std::string> logTexts;  // texts of error lines the log holds
    std::function<void(RunTest&)> check;
};

// A file that cannot be copied and a program that fails or cannot start leave the install
// standing; refused registry writes, a missing uninstaller, a broken package and a value that
// cannot be saved take it back. A new row needs a name of its own made of letters and digits,
// since it becomes part of a test name.
const Fault kFaults[] = {
    {"ManifestRegistryEntryRefused",
     [](RunTest&) { zv::win::RefuseRegistryWritesForTesting(true, "Software\\Plant"); },
     true,
     {"写注册表失败."},
     [](RunTest&) {
         // The refusal still stands during the rollback, which has to remove the link, the folder
         // and the service all the same. A service marked for deletion counts as gone, because
         // Windows keeps it until its last handle is closed.
         EXPECT_FALSE(HasDesktopLink());
         EXPECT_FALSE(std::filesystem::exists(zv::win::ToLinuxPath(zv::win::ProgramsFolder()) + "/Plant"));
         auto web = zv::win::QueryService("PlantWeb");
         EXPECT_TRUE(!web || web->deletePending);
     }},
    {"EveryRegistryWriteRefused",
     [](RunTest&) { zv::win::RefuseRegistryWritesForTesting(true); },
     true,
     {"向注册表中写tonelqx安装目录失败.", "写注册表失败.", "设置Java路径失败"},
     // The run's record names the links even without the product key.
     [](RunTest&) { EXPECT_FALSE(HasDesktopLink()); }},
    {"FileInUse",
     [](RunTest& t) {
         // The exclusive hold also keeps the old program from being moved aside, so the copy has
         // no way round it and fails.
         t.Executable("D:\\P\\executable\\app.exe", "old app");
         zv::win::HoldFileForTesting("D:\\P\\executable\\app.exe", zv::win::FileUse::Exclusive);
     },
     false,
     {"复制app.exe失败"},
     [](RunTest& t) {
         // Executable() wraps its text in a shell script, hence the first line. The old program is
         // untouched, while plant.cfg shows that the rest of the install went on.
         EXPECT_EQ(t.Read("D:\\P\\executable\\app.exe"), "#!/bin/sh\nold app\n");
         EXPECT_EQ(FailedCopyList, "app.exe ");
         EXPECT_FALSE(t.Exists("D:\\P\\tonelqx_version.xml")) << "no version file after a failed copy";
         EXPECT_EQ(t.Read("D:\\P\\config\\plant.cfg"), "cfg");
     }},
    {"ProgramFails",
     [](RunTest& t) { t.BasePackage("echo ran > setup-ran.txt; exit 3"); },
     false,
     {},
     [](RunTest& t) { EXPECT_EQ(t.Read("D:\\P\\executable\\setup-ran.txt"), "ran\n"); }},
    {"ProgramCannotStart",
     [](RunTest& t) { std::filesystem::remove(zv::win::ToLinuxPath("D:\\P\\executable\\setup.exe")); },
     false,
     {"执行可执行程序D:/P/executable/setup.exe失败"},
     [](RunTest& t) { EXPECT_FALSE(t.Exists("D:\\P\\executable\\setup-ran.txt")); }},
    // Without its uninstaller the product could not be removed: the run fails and is taken back.
    {"UninstallerCannotBeCopied",
     [](RunTest&) { std::filesystem::remove(zv::win::testing::TempRoot::Linux(std::string(".\\") + kInstallerName)); },
     true,
     {"复制安装程序失败."},
     [](RunTest& t) { EXPECT_FALSE(t.Exists("D:\\P\\uninstall.exe")); }},
    {"CorruptPackage",
     [](RunTest&) { zv::win::testing::TempRoot::Write(".\\package\\viewer-5.4.0.zip", "PK\x03\x04 broken"); },
     true,
     {"解压viewer-5.4.0.zip失败"},
     [](RunTest&) {}},
    // The value a package writes stands already, and cannot be read: without its way back it is not written, and
    // the run fails.
    {"AValueThatCannotBeRead",
     [](RunTest&) {
         // The value 5 is stored first, then reads under the key are refused: the installer meets
         // a value it cannot save for a rollback.
         const uint32_t level = 5;
         zv::win::RegCreateKey(RootKey::LocalMachine, "Software\\Plant");
         zv::win::RegSetValue(RootKey::LocalMachine, "Software\\Plant", "Level", zv::win::kRegDword, &level, 4);
         zv::win::RefuseRegistryReadsForTesting(true, RootKey::LocalMachine, "Software\\Plant");
     },
     true,
     {std::string(kTextWayBackNotKept) + "Software\\Plant\\Level"},
     [](RunTest& t) {
         // Reads are allowed again by now. A DWORD of 5 is stored lowest byte first, as 05 00 00
         // 00; the length 4 is given because the text would otherwise end at its first zero byte.
         EXPECT_EQ(t.RegBytes(RootKey::LocalMachine, "Software\\Plant", "Level"), std::string("\x05\0\0\0", 4));
     }},
};

// The test library finds this overload through the argument's type and prints the row's name in
// its messages instead of the raw bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class InstallFaultTest : public RunTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(InstallFaultTest, TheFailureFlagAloneDecidesTheRollbackAndTheLogSaysWhy) {
    const Fault& fault = GetParam();
    ProductPackages();
    fault.inject(*this);
    // Taken after the fault is in place: the old app.exe that one row plants, for example, is part
    // of what stood before the run.
    const auto before = Snapshot("D:\\P");
    PlanProduct();
    const auto runs = RunAsTheWizard(kModeInstall);
    // These switches belong to the platform layer, not to this test, so they are reset for every
    // row: left on, they would disturb the registry checks below and the tests that follow.
    zv::win::RefuseRegistryWritesForTesting(false);
    zv::win::RefuseRegistryReadsForTesting(false);
    zv::win::ReleaseAllFilesForTesting();

    const std::string log = LogBytes();
    // The log is in code page 936 and the expected texts are in UTF-8, so each is converted before
    // the search. Further lines in the log do not matter.
    for (const auto& text : fault.logTexts) EXPECT_NE(log.find(zv::win::Utf8ToCp936(text)), std::string::npos) << text;
    // The first run is the install, the second its rollback. This has to be an ASSERT, because
    // runs[1] is read below.
    ASSERT_EQ(runs.size(), fault.rolledBack ? 2u : 1u);
    EXPECT_EQ(runs[0].back(), "finished");
    EXPECT_EQ(RollbackPending, 0);
    EXPECT_EQ(InstallFailed, fault.rolledBack ? -1 : 0);
    if (fault.rolledBack) {
        // The message about services comes only when the install got far enough to record some, so
        // it is dropped from a copy and one list fits both cases.
        auto rollback = runs[1];
        if (rollback.front() == "status 正在注销服务") rollback.erase(rollback.begin());
        EXPECT_EQ(rollback, kRollbackMessages);
        EXPECT_EQ(Snapshot("D:\\P"), before) << "the install folder as it was before the run";
        EXPECT_TRUE(Exists("D:\\P\\installlog.txt"));
        EXPECT_TRUE(RollbackComplete);
        EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "Directory"), "<none>");
    } else {
        // An install that stands must have its uninstaller, which is a copy of the installer
        // itself.
        EXPECT_EQ(Read("D:\\P\\uninstall.exe"), "the installer");
    }
    fault.check(*this);
}

// The row's name ends the test's name, as in .../FileInUse, so a single fault can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Faults, InstallFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
