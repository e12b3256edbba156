// Two installers for one install folder, however each spells its path (a second drive letter may stand for the folder
// of the first): while one installer holds it, at its path page, in its install run or in the rollback of a failed
// one, and on to its wizard's end, a second installer's path page refuses the folder at once with the run's reason,
// and so does its run; neither opens, makes or changes anything there, and the log of the one at work keeps every
// byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <tuple>

#include "child_run.h"
#include "quillset/string_table.h"
#include "run_fixture.h"
#include "wizard_driver.h"
#include "wizard_fixture.h"
#include "wizard_texts.h"
#include "zv/win/registry.h"

namespace {

using zv::win::testing::TempRoot;

struct LiveRun {
    const char* name;
    bool page;            // it holds the folder at its path page, past its Next
    bool failing;         // its install fails and is rolled back
    std::string_view at;  // the status it holds still at
};

// How the second installer writes the folder that the first works on as D:\P.
struct Spelling {
    const char* name;
    const char* folder;
    bool driveLink;  // E: stands for the folder of D:
};

void PrintTo(const LiveRun& run, std::ostream* out) { *out << run.name; }
void PrintTo(const Spelling& spelling, std::ostream* out) { *out << spelling.name; }

class TwoInstallers : public RunTest,
                      public WizardDriver,
                      public ::testing::WithParamInterface<std::tuple<LiveRun, Spelling>> {};

TEST_P(TwoInstallers, TheSecondIsRefusedAtItsPathPageAndItsRunAndLeavesTheFirstsLog) {
    const auto& [run, spelling] = GetParam();
    if (spelling.driveLink) std::filesystem::create_directory_symlink(root_.path() + "/d", root_.path() + "/e");
    TwoPackages(false);
    UserFolder();
    if (run.failing) TempRoot::Write(".\\package\\broken-1.0.zip", "not a zip");
    PlanNewInstall(run.failing ? std::vector<ComponentEntry>{{"broken-1.0.zip", "client\\broken-1.0"}}
                               : std::vector<ComponentEntry>{{"base-5.4.0.zip", "服务端\\基础"}});
    InstallLog.WriteBytes(ErrorLine("a line of an earlier run"));
    std::optional<HeldRun> first;
    if (run.page)
        first.emplace("D:\\P\\", true);
    else
        first.emplace(content_, "status " + std::string(run.at));
    ASSERT_TRUE(first->Stopped());
    const std::string log = LogBytes();
    ASSERT_NE(log.find(ErrorLine("a line of an earlier run")), std::string::npos);
    const auto drive = Snapshot("D:\\");
    const std::string folder = std::string(spelling.folder) + "\\";
    const std::string reason = std::string(kTextFolderInUse) + folder;
    // A product that the first installer registered stands at the folder as the second writes it, which its path page
    // then shows.
    if (!run.page)
        helper().WriteRegValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory", folder.c_str(),
                               static_cast<int>(folder.size() + 1), zv::win::kRegSz);

    Start();
    Press(zv::ui::ID_WIZNEXT);
    ASSERT_EQ(Page(), kPagePath);
    app_->m_pathPage.TypeText(IDC_INSTALL_DIR, spelling.folder);
    Press(zv::ui::ID_WIZNEXT);
    EXPECT_EQ(Page(), kPagePath);
    std::vector<std::string> shown;
    for (const auto& box : dialogs_.shownBoxes) shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{reason});
    EXPECT_FALSE(InstallLog.IsOpen());
    InstallDir = "D:\\P\\";
    EXPECT_EQ(LogBytes(), log) << "byte for byte";
    EXPECT_EQ(Snapshot("D:\\"), drive);

    // Its run, started all the same, is refused as its page was.
    InstallDir = folder;
    EXPECT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    EXPECT_EQ(RunRefusal, reason);
    EXPECT_EQ(InstallFailed, -1);
    InstallDir = "D:\\P\\";
    EXPECT_EQ(LogBytes(), log) << "byte for byte";
    EXPECT_EQ(Snapshot("D:\\"), drive);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TwoInstallers,
    ::testing::Combine(::testing::Values(LiveRun{"AtItsPathPage", true, false, ""},
                                         LiveRun{"InItsInstallRun", false, false, IDS_REGISTERING_SERVICES},
                                         LiveRun{"InItsRollbackRun", false, true, IDS_DELETING_PROGRAM_FILES}),
                       ::testing::Values(Spelling{"TheSamePath", "D:\\P", false},
                                         Spelling{"AnotherDriveForTheFolder", "E:\\P", true})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

using HeldToTheEnd = WizardTest;

// A failed install's rollback gives the folder back to its wizard as it ends, which holds it on its completion page
// until it has ended: a second installer is refused the folder until then, and takes it afterwards.
TEST_F(HeldToTheEnd, AFailedInstallsFolderIsTheWizardsUntilItEnds) {
    StartAFailingInstall();
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    zv::win::RefuseRegistryWritesForTesting(false);
    app_->Sheet().Pump();
    ASSERT_EQ(Text(kPageComplete, IDC_RESULT), IDS_ROLLED_BACK);
    {
        const HeldRun second("C:\\tonelqx\\", true);
        EXPECT_FALSE(second.Stopped()) << "the folder is still the first wizard's";
    }
    Press(zv::ui::ID_WIZFINISH);
    ASSERT_TRUE(app_->Sheet().IsEnded());
    app_.reset();
    const HeldRun second("C:\\tonelqx\\", true);
    EXPECT_TRUE(second.Stopped()) << "the wizard let the folder go as it ended";
}

}  // namespace
