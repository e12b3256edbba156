#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "run_fixture.h"
#include "wizard_fixture.h"
#include "quillset/string_table.h"
#include "wizard_texts.h"
#include "zv/ui/property_sheet.h"
#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/registry.h"

namespace {

using zv::ui::ID_WIZBACK;
using zv::ui::ID_WIZFINISH;
using zv::ui::ID_WIZNEXT;

class WizardFlow : public WizardTest {};

TEST_F(WizardFlow, ANewInstallGoesThroughModePathContentProgressAndCompletion) {
    AddPackage("package", "base-5.4.0.zip", "server=服务端\\数据库||数据库服务||2\r\n");
    zv::win::CreateDirectory("C:\\tonelqx");
    Start();
    EXPECT_EQ(Page(), kPageMode);
    EXPECT_TRUE(app_->m_modePage.GetDlgItem(IDC_MODE_INSTALL)->checked);
    EXPECT_EQ(app_->m_modePage.GetDlgItem(IDC_MODE_UPGRADE), nullptr);
    EXPECT_EQ(Text(kPageMode, IDC_MODE_NOTE), IDS_NEW_INSTALL_NOTE);
    EXPECT_EQ(Button(ID_WIZBACK), "< 上一步(B)(off)");
    EXPECT_EQ(Button(ID_WIZNEXT), "下一步(N) >");

    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPagePath);
    EXPECT_EQ(Text(kPagePath, IDC_INSTALL_DIR), "C:\\tonelqx\\");
    EXPECT_TRUE(app_->m_pathPage.GetDlgItem(IDC_INSTALL_DIR)->enabled);
    EXPECT_EQ(Text(kPagePath, IDC_FREE_SPACE).rfind("剩余磁盘空间: ", 0), 0u);
    EXPECT_EQ(Button(ID_WIZNEXT), "下一步");
    EXPECT_EQ(Button(ID_WIZBACK), "< 上一步(B)");

    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPageContent);
    EXPECT_EQ(InstallDir, "C:\\tonelqx\\");
    EXPECT_TRUE(InstallLog.IsOpen());
    EXPECT_EQ(Button(ID_WIZNEXT), "安装");
    EXPECT_FALSE(app_->m_contentPage.GetDlgItem(IDC_COMPONENT_TREE)->visible);
    EXPECT_TRUE(app_->m_contentPage.GetDlgItem(IDC_STANDALONE)->checked);

    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPageProgress);
    EXPECT_EQ(app_->m_contentPage.m_plan.m_selectedZips, (std::vector<std::string>{"base-5.4.0.zip"}));
    EXPECT_EQ(Button(ID_WIZNEXT), "安装(off)");
    EXPECT_EQ(app_->m_progressPage.m_pThread, nullptr);  // the worker waits for the start timer
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    EXPECT_EQ(Text(kPageProgress, IDC_PROGRESS_TITLE), IDS_TITLE_INSTALLING);
    EXPECT_EQ(app_->m_progressPage.GetDlgItem(IDC_PROGRESS)->position, 20);
    EXPECT_EQ(Text(kPageProgress, IDC_ROLLBACK_NOTE), "");
    EXPECT_EQ(app_->m_progressPage.ContentPlan(), &app_->m_contentPage.m_plan);

    app_->Sheet().Pump();
    EXPECT_EQ(Text(kPageComplete, IDC_RESULT), IDS_INSTALL_DONE);
    EXPECT_FALSE(app_->m_completePage.GetDlgItem(IDC_FAILED_FILES)->visible);
    EXPECT_EQ(Button(ID_WIZFINISH), "完成");
    EXPECT_EQ(Button(ID_WIZNEXT), "安装(hidden)(off)");
    EXPECT_EQ(Button(ID_WIZBACK), "< 上一步(B)(off)");
    EXPECT_TRUE(dialogs_.shownBoxes.empty());

    Press(ID_WIZFINISH);
    EXPECT_TRUE(app_->Sheet().IsEnded());
    std::string log = LogBytes();
    EXPECT_NE(log.find(zv::win::Utf8ToCp936(std::string(kMysqlStartNotFound))), std::string::npos);
}

TEST_F(WizardFlow, AFailedInstallRollsBackOnPageFiveAndEndsAsANewInstall) {
    StartAFailingInstall();
    ASSERT_EQ(Page(), kPageProgress);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageRollback; }));
    zv::win::RefuseRegistryWritesForTesting(false);
    EXPECT_EQ(Text(kPageProgress, IDC_PROGRESS_TITLE), IDS_TITLE_INSTALLING);
    EXPECT_EQ(Text(kPageProgress, IDC_ROLLBACK_NOTE), "");
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    // The rollback page: an uninstall run under the install's title, with the notice.
    EXPECT_EQ(Text(kPageRollback, IDC_PROGRESS_TITLE), IDS_TITLE_INSTALLING);
    EXPECT_EQ(Text(kPageRollback, IDC_ROLLBACK_NOTE), IDS_ROLLING_BACK);
    EXPECT_EQ(app_->m_rollbackPage.m_bDone, 1);
    EXPECT_EQ(app_->m_rollbackPage.ContentPlan(), nullptr);
    EXPECT_EQ(RollbackPending, 0);
    EXPECT_EQ(SavedInstallMode, kModeInstall);
    app_->Sheet().Pump();
    EXPECT_EQ(InstallMode, kModeInstall);
    EXPECT_EQ(Text(kPageComplete, IDC_RESULT), IDS_ROLLED_BACK);
    EXPECT_FALSE(zv::win::testing::TempRoot::Exists("C:\\tonelqx\\bin"));
    Press(ID_WIZFINISH);
    EXPECT_TRUE(app_->Sheet().IsEnded());
}

TEST_F(WizardFlow, AFailedUpgradeRollsBackUnderTheUpgradeTitle) {
    RegisterProduct("D:\\Prod\\", "bit=\"64\"");
    zv::win::testing::TempRoot::Write(".\\patch\\5.4.1.0.zip", "not a zip");
    Start();
    ASSERT_EQ(InstallMode, kModeUpgrade);
    Press(ID_WIZNEXT);
    Press(ID_WIZNEXT);
    Press(ID_WIZNEXT);
    ASSERT_EQ(Page(), kPageProgress);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    EXPECT_EQ(Text(kPageProgress, IDC_PROGRESS_TITLE), IDS_TITLE_UPGRADING);
    EXPECT_EQ(Text(kPageRollback, IDC_PROGRESS_TITLE), IDS_TITLE_UPGRADING);
    EXPECT_EQ(Text(kPageRollback, IDC_ROLLBACK_NOTE), kTextUpgradeRollingBack);
    app_->Sheet().Pump();
    EXPECT_EQ(InstallMode, kModeUpgrade);
    EXPECT_EQ(Text(kPageComplete, IDC_RESULT), kTextUpgradeRolledBack);
    EXPECT_TRUE(zv::win::testing::TempRoot::Exists("D:\\Prod\\tonelqx_version.xml")) << "the product stays";
}

TEST_F(WizardFlow, AnUninstallIsConfirmedAndRunsFromPageThreeToCompletion) {
    RegisterProduct("D:\\Prod\\", "version=\"5.4.0\"");
    Start();
    EXPECT_TRUE(app_->m_modePage.GetDlgItem(IDC_MODE_UNINSTALL)->checked);
    EXPECT_EQ(InstallMode, kModeUninstall);

    dialogs_.AnswerMessageBox(zv::ui::IDCANCEL);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPageMode);
    ASSERT_EQ(dialogs_.shownBoxes.size(), 1u);
    EXPECT_EQ(dialogs_.shownBoxes[0].text, IDS_CONFIRM_UNINSTALL);
    EXPECT_EQ(dialogs_.shownBoxes[0].caption, IDS_CONFIRM_UNINSTALL_CAPTION);
    EXPECT_EQ(dialogs_.shownBoxes[0].type, zv::ui::MB_OKCANCEL | zv::ui::MB_ICONWARNING);
    // The box's buttons speak the wizard's language, not the toolkit's.
    EXPECT_EQ(dialogs_.shownBoxes[0].okLabel, kTextOk);
    EXPECT_EQ(dialogs_.shownBoxes[0].cancelLabel, kTextCancel);

    Press(ID_WIZNEXT);  // confirmed: page 2 is passed on the way
    EXPECT_EQ(Page(), kPageProgress);
    EXPECT_TRUE(app_->m_contentPage.HasWindow());
    EXPECT_EQ(Button(ID_WIZNEXT), "卸载(off)");
    ASSERT_TRUE(PumpUntil([&] { return app_->m_progressPage.m_bDone == 1; }));
    EXPECT_EQ(Text(kPageProgress, IDC_PROGRESS_TITLE), IDS_TITLE_UNINSTALLING);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    EXPECT_EQ(app_->m_progressPage.ContentPlan(), nullptr);
    app_->Sheet().Pump();
    EXPECT_EQ(Text(kPageComplete, IDC_RESULT), IDS_UNINSTALL_DONE);
    Press(ID_WIZFINISH);
    EXPECT_TRUE(app_->Sheet().IsEnded());
}

TEST_F(WizardFlow, AnUpgradeListsThePatchesAndRunsTheCheckedOnes) {
    RegisterProduct("D:\\Prod\\", "version=\"5.4.0\" bit=\"64\"");
    for (const char* patch : {"5.4.1.0.zip", "5.4.0.0.zip", "5.4.0.1.zip"}) AddPackage("patch", patch, "");
    Start();
    EXPECT_TRUE(app_->m_modePage.GetDlgItem(IDC_MODE_UPGRADE)->checked);
    EXPECT_NE(app_->m_modePage.GetDlgItem(IDC_MODE_UNINSTALL), nullptr);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPagePath);
    EXPECT_EQ(Text(kPagePath, IDC_INSTALL_DIR), "D:\\Prod\\");
    EXPECT_FALSE(app_->m_pathPage.GetDlgItem(IDC_INSTALL_DIR)->enabled);
    EXPECT_FALSE(app_->m_pathPage.GetDlgItem(IDC_BROWSE)->enabled);

    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPageUpdate);
    EXPECT_EQ(app_->m_updatePage.m_tree.CheckedPaths(), (std::vector<std::string>{"5.4.0.1", "5.4.1.0"}));
    Press(ID_WIZBACK);
    EXPECT_EQ(Page(), kPagePath);
    Press(ID_WIZNEXT);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPageProgress);
    EXPECT_EQ(app_->m_updatePage.m_plan.m_selectedZips, (std::vector<std::string>{"5.4.0.1.zip", "5.4.1.0.zip"}));
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    EXPECT_EQ(Text(kPageProgress, IDC_PROGRESS_TITLE), IDS_TITLE_UPGRADING);
    EXPECT_EQ(app_->m_progressPage.UpdatePlan(), &app_->m_updatePage.m_plan);
}

// Nothing of an upgrade stays in the installer's folder, nor in the installer's program data: the manifests it reads
// before the install folder is known (for the product's name) and after it are unpacked in folders of the installer's
// own and go with the reading.
TEST_F(WizardFlow, AnUpgradeLeavesNothingInTheSetupFolder) {
    RegisterProduct("D:\\Prod\\", "version=\"5.4.0\" bit=\"64\"");
    AddPackage("patch", "5.4.1.0.zip", "");
    const auto setup = [] {
        std::map<std::string, std::string> tree;
        RunTest::Collect(zv::win::testing::TempRoot::Linux("C:\\setup"), tree);
        return tree;
    };
    const auto before = setup();
    InstallDir.clear();  // as the program starts
    Start();
    ASSERT_EQ(InstallMode, kModeUpgrade);
    Press(ID_WIZNEXT);
    ASSERT_EQ(Page(), kPagePath);
    Press(ID_WIZNEXT);
    ASSERT_EQ(Page(), kPageUpdate);
    Press(ID_WIZNEXT);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    EXPECT_EQ(RunTest::Differences(before, setup()), "");
    const std::string home = zv::win::testing::TempRoot::Linux("C:\\ProgramData\\Quillset");
    for (const auto& entry : std::filesystem::directory_iterator(home))
        EXPECT_FALSE(entry.path().filename().string().starts_with("installjournal.plan")) << entry.path();
}

// The previous version took a root without a drive and recorded the folder so: the path page shows it as recorded,
// locked, and takes it; a reinstall goes on to the content page and the upgrade is done there.
TEST_F(WizardFlow, AnInstallationRecordedAtAFolderWithoutADriveIsUpgraded) {
    std::string folder = zv::win::testing::TempRoot::Linux("D:\\Plant");
    std::replace(folder.begin(), folder.end(), '/', '\\');
    folder += '\\';
    RegisterProduct(folder, "version=\"5.4.0\" bit=\"64\"");
    zv::win::CreateDirectory(".\\package");
    AddPackage("patch", "5.4.1.0.zip", "");
    Start();
    app_->m_modePage.ClickControl(IDC_MODE_INSTALL);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Text(kPagePath, IDC_INSTALL_DIR), folder);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPageContent);
    Press(ID_WIZBACK);
    Press(ID_WIZBACK);
    app_->m_modePage.ClickControl(IDC_MODE_UPGRADE);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Text(kPagePath, IDC_INSTALL_DIR), folder);
    EXPECT_FALSE(app_->m_pathPage.GetDlgItem(IDC_INSTALL_DIR)->enabled);
    Press(ID_WIZNEXT);
    ASSERT_EQ(Page(), kPageUpdate);
    EXPECT_TRUE(dialogs_.shownBoxes.empty()) << dialogs_.shownBoxes[0].text;
    Press(ID_WIZNEXT);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    app_->Sheet().Pump();
    EXPECT_EQ(Text(kPageComplete, IDC_RESULT), IDS_INSTALL_DONE);
    EXPECT_EQ(InstallDir, folder);
    EXPECT_EQ(zv::win::testing::TempRoot::Read("D:\\Plant\\uninstall.exe"), "the installer");
}

// A product registered at a drive's root spelled with "..": the uninstall takes the links and the registry entries but
// no program file, and the completion page says so and names the folder, never that the uninstall is done.
TEST_F(WizardFlow, AnUninstallThatRemovedNoProgramFileSaysSo) {
    RegisterProduct("D:\\x\\..\\", "version=\"5.4.0\"");
    zv::win::testing::TempRoot::Write("D:\\uninstall.exe", "the product's uninstaller");
    zv::win::testing::TempRoot::Write("D:\\executable\\app.exe", "the product's program");
    Start();
    ASSERT_EQ(InstallMode, kModeUninstall);
    Press(ID_WIZNEXT);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    app_->Sheet().Pump();
    EXPECT_EQ(Text(kPageComplete, IDC_RESULT), kTextUninstallLeftFiles);
    EXPECT_TRUE(app_->m_completePage.GetDlgItem(IDC_FAILED_FILES)->visible);
    EXPECT_EQ(Text(kPageComplete, IDC_FAILED_FILES), std::string(kTextNotAProductFolder) + "D:\\x\\..\\");
    EXPECT_EQ(zv::win::testing::TempRoot::Read("D:\\executable\\app.exe"), "the product's program");
}

// The product's key without its folder record, which records the product's JAVA_HOME in its folder: the product's own
// uninstaller, started from the folder that holds the product, removes it, and the page says the uninstall is done.
// One at a drive's root beside the product's version file, or in a copy of the product's folder, changes nothing and
// the page says that its folder is not the product's install folder, naming the product's. One alone in another
// folder, which holds no version file to tell it the product, says that its folder is not the product's install
// folder; none says that no product is installed.
TEST_F(WizardFlow, TheProductsOwnUninstallerWorksWithoutTheFolderRecord) {
    using zv::win::testing::TempRoot;
    const std::string named = std::string(kTextRecordedInstallFolders) + "D:\\Prod\\";
    const struct {
        const char* name;
        std::string folder;
        bool versionFile;
        std::string result;  // the completion page's
    } cases[] = {
        {"a drive's root", "D:\\", true, std::string(kTextNotTheInstallFolder) + "D:\\" + named},
        {"a copy of the product's folder", "D:\\Copy\\", true,
         std::string(kTextNotTheInstallFolder) + "D:\\Copy\\" + named},
        {"another folder", "D:\\Other\\", false, std::string(kTextNotTheInstallFolder) + "D:\\Other\\"},
        {"the product's folder", "D:\\Prod\\", true, std::string(IDS_UNINSTALL_DONE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool removed = c.result == IDS_UNINSTALL_DONE;
        RegisterProduct("D:\\Prod\\", "version=\"5.4.0\"");
        ASSERT_EQ(zv::win::RegDeleteValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory"),
                  zv::win::kErrorSuccess);
        const std::string javaHome = "D:\\Prod\\java8";
        zv::win::RegSetValue(zv::win::RootKey::LocalMachine, ProductKey, "JavaHome", zv::win::kRegSz, javaHome.c_str(),
                             javaHome.size() + 1);
        TempRoot::Write("D:\\Prod\\executable\\app.exe", "the product's program");
        if (c.versionFile)
            TempRoot::Write(c.folder + "tonelqx_version.xml", TempRoot::Read("D:\\Prod\\tonelqx_version.xml"));
        TempRoot::Write(c.folder + "uninstall.exe", "the product's uninstaller");
        zv::win::SetProgramPathForTesting(c.folder + "uninstall.exe");
        Start();
        ASSERT_EQ(InstallMode, kModeUninstall);
        Press(ID_WIZNEXT);
        ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
        app_->Sheet().Pump();
        EXPECT_EQ(Text(kPageComplete, IDC_RESULT), c.result);
        EXPECT_EQ(app_->m_completePage.GetDlgItem(IDC_FAILED_FILES)->visible, !removed);
        if (!removed) {
            EXPECT_EQ(Text(kPageComplete, IDC_FAILED_FILES), c.result);
        }
        EXPECT_EQ(TempRoot::Exists("D:\\Prod\\executable\\app.exe"), !removed);
        EXPECT_EQ(TempRoot::Exists(c.folder + "uninstall.exe"), !removed);
        ProductKey = kDefaultProductKey;  // the uninstaller's own may name no product
        EXPECT_EQ(zv::win::RegKeyExists(zv::win::RootKey::LocalMachine, ProductKey), !removed);
        app_.reset();
    }
}

// Cancel is refused while a run is under way, with a box that names the run: an uninstall, an install, an upgrade, a
// failed install's rollback. Once the run has ended, Cancel ends the wizard.
struct RunUnderWay {
    const char* name;
    std::string_view box;
    friend void PrintTo(const RunUnderWay& run, std::ostream* out) { *out << run.name; }
};

class CancelDuringARun : public WizardTest, public ::testing::WithParamInterface<RunUnderWay> {};

TEST_P(CancelDuringARun, IsRefusedWithABoxThatNamesTheRun) {
    const std::string_view box = GetParam().box;
    int page = kPageProgress;
    if (box == kTextCancelDuringUninstall) {
        RegisterProduct("D:\\Prod\\", "");
        Start();
        Press(ID_WIZNEXT);
    } else if (box == kTextCancelDuringRun) {
        AddPackage("package", "base-5.4.0.zip", "server=服务端\\数据库||数据库服务||2\r\n");
        zv::win::CreateDirectory("C:\\tonelqx");
        Start();
        for (int next = 0; next < 3; ++next) Press(ID_WIZNEXT);
    } else if (box == kTextCancelDuringUpgrade) {
        RegisterProduct("D:\\Prod\\", "version=\"5.4.0\" bit=\"64\"");
        AddPackage("patch", "5.4.1.0.zip", "");
        Start();
        for (int next = 0; next < 3; ++next) Press(ID_WIZNEXT);
    } else {
        StartAFailingInstall();
        ASSERT_TRUE(PumpUntil([&] { return Page() == kPageRollback; }));
        zv::win::RefuseRegistryWritesForTesting(false);
        page = kPageRollback;
    }
    ASSERT_EQ(Page(), page);
    CInstallationProgressDialog& progress = page == kPageRollback ? app_->m_rollbackPage : app_->m_progressPage;
    // The worker starts and waits in its first message, which the page has not handled yet when Cancel is pressed.
    clock_.Advance(500);
    app_->Sheet().Pump();
    ASSERT_NE(progress.m_pThread, nullptr);
    ASSERT_TRUE(progress.IsRunning());
    dialogs_.shownBoxes.clear();
    app_->Sheet().PressButton(zv::ui::ID_CANCEL);
    EXPECT_FALSE(app_->Sheet().IsEnded());
    ASSERT_EQ(dialogs_.shownBoxes.size(), 1u);
    EXPECT_EQ(dialogs_.shownBoxes[0].text, box);
    EXPECT_EQ(dialogs_.shownBoxes[0].type, zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    Press(zv::ui::ID_CANCEL);
    EXPECT_TRUE(app_->Sheet().IsEnded());
}

INSTANTIATE_TEST_SUITE_P(Runs, CancelDuringARun,
                         ::testing::Values(RunUnderWay{"Uninstall", kTextCancelDuringUninstall},
                                           RunUnderWay{"Install", kTextCancelDuringRun},
                                           RunUnderWay{"Upgrade", kTextCancelDuringUpgrade},
                                           RunUnderWay{"Rollback", kTextCancelDuringRollback}),
                         [](const ::testing::TestParamInfo<RunUnderWay>& run) { return run.param.name; });

TEST_F(WizardFlow, AWorkerThatCannotStartIsReportedAndCancelStillEndsTheWizard) {
    RegisterProduct("D:\\Prod\\", "");
    FailWorkerStartForTesting(true);
    Start();
    Press(ID_WIZNEXT);
    ASSERT_TRUE(PumpUntil([&] { return dialogs_.shownBoxes.size() == 2; }));  // the confirmation, then the failure
    FailWorkerStartForTesting(false);
    EXPECT_EQ(dialogs_.shownBoxes.back().text, kTextWorkerNotStarted);
    EXPECT_EQ(Text(kPageProgress, IDC_STATUS), kTextWorkerNotStarted);
    EXPECT_FALSE(app_->m_progressPage.IsRunning());
    EXPECT_EQ(Button(zv::ui::ID_CANCEL), "取消");
    Press(zv::ui::ID_CANCEL);
    EXPECT_TRUE(app_->Sheet().IsEnded());
    EXPECT_EQ(app_->Sheet().Result(), zv::ui::ID_CANCEL);
}

TEST_F(WizardFlow, TheProgressPageTakesOnlyPositionsWithinItsBar) {
    Start();
    app_->Sheet().SetActivePage(kPageProgress);  // its worker waits for the start timer
    CInstallationProgressDialog& page = app_->m_progressPage;
    const int positions[][2] = {{7, 7}, {21, 7}, {-1, 7}, {0, 0}, {20, 20}};
    for (const auto& [sent, shown] : positions) {
        page.HandleMessage(WM_INSTALL_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(sent)), 0);
        EXPECT_EQ(page.GetDlgItem(IDC_PROGRESS)->position, shown) << sent;
    }
    const std::string status = "正在解压 base-5.4.0.zip";
    page.HandleMessage(WM_INSTALL_STATUS, reinterpret_cast<uintptr_t>(&status), 0);
    EXPECT_EQ(Text(kPageProgress, IDC_STATUS), status);
}

}  // namespace
