// Two installers for one install folder: while one installer works there, in its install run or in the rollback of a
// failed one, a second installer's path page refuses the folder at once with the run's reason and opens, makes and
// changes nothing there; the log of the one at work keeps every byte.
#include <gtest/gtest.h>

#include "child_run.h"
#include "quillset/string_table.h"
#include "run_fixture.h"
#include "wizard_driver.h"
#include "wizard_texts.h"

namespace {

using zv::win::testing::TempRoot;

struct LiveRun {
    const char* name;
    bool failing;         // its install fails and is rolled back
    std::string_view at;  // the status it holds still at
};

void PrintTo(const LiveRun& run, std::ostream* out) { *out << run.name; }

class TwoInstallers : public RunTest, public WizardDriver, public ::testing::WithParamInterface<LiveRun> {};

TEST_P(TwoInstallers, TheSecondsPathPageRefusesTheFolderAndLeavesTheFirstsLog) {
    const LiveRun& run = GetParam();
    TwoPackages(false);
    UserFolder();
    if (run.failing) TempRoot::Write(".\\package\\broken-1.0.zip", "not a zip");
    PlanNewInstall(run.failing ? std::vector<ComponentEntry>{{"broken-1.0.zip", "client\\broken-1.0"}}
                               : std::vector<ComponentEntry>{{"base-5.4.0.zip", "服务端\\基础"}});
    InstallLog.WriteBytes(ErrorLine("a line of an earlier run"));
    HeldRun first(content_, "status " + std::string(run.at));
    ASSERT_TRUE(first.Stopped());
    const std::string log = LogBytes();
    ASSERT_NE(log.find(ErrorLine("a line of an earlier run")), std::string::npos);
    const auto drive = Snapshot("D:\\");

    Start();
    Press(zv::ui::ID_WIZNEXT);
    ASSERT_EQ(Page(), kPagePath);
    app_->m_pathPage.TypeText(IDC_INSTALL_DIR, "D:\\P");
    Press(zv::ui::ID_WIZNEXT);
    EXPECT_EQ(Page(), kPagePath);
    std::vector<std::string> shown;
    for (const auto& box : dialogs_.shownBoxes) shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{std::string(kTextFolderInUse) + "D:\\P\\"});
    EXPECT_FALSE(InstallLog.IsOpen());
    EXPECT_EQ(LogBytes(), log) << "byte for byte";
    EXPECT_EQ(Snapshot("D:\\"), drive);
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoInstallers,
                         ::testing::Values(LiveRun{"InItsInstallRun", false, IDS_REGISTERING_SERVICES},
                                           LiveRun{"InItsRollbackRun", true, IDS_DELETING_PROGRAM_FILES}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
