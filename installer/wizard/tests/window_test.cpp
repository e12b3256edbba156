// The real quillset window on a virtual display, through every page of a new install; a picture
// of each page goes to the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quillset/string_table.h"
#include "run_fixture.h"
#include "wizard_fixture.h"
#include "wizard_texts.h"
#include "xvfb_display.h"
#include "zip_writer.h"
#include "zv/ui/sheet_window.h"
#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/path.h"
#include "zv/win/registry.h"
#include "zv/win/service.h"
#include "zv/win/shortcut.h"

// The toolkit's libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libfontconfig\n"
           "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libgio-2.0\nleak:libatk\nleak:libharfbuzz\n"
           "leak:libwx_\nleak:libdbus\nleak:libgdk_pixbuf\n";
}

// The toolkit's own threads (font loading, the main context) are not instrumented.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0\nrace:libfontconfig\nrace:libgio-2.0\nrace:libgobject-2.0\nrace:libgtk-3\n"
           "race:libgdk-3\nrace:libpango\nrace:libcairo\nrace:libX11\nrace:libdbus\n";
}

namespace {

using zv::ui::ID_WIZBACK;
using zv::ui::ID_WIZFINISH;
using zv::ui::ID_WIZNEXT;
using zv::ui::WindowProbe;

class QuillsetWindow : public WizardTest {};

// One page of the walk: when the page is current and ready, `enter` runs; a few ticks later, once
// the window has painted, the checks and the picture; then `leave`.
struct Step {
    int page;
    std::string picture;
    std::function<bool(WindowProbe&)> ready;
    std::function<void(WindowProbe&)> enter;
    std::function<void(WindowProbe&)> check;
    std::function<void(WindowProbe&)> leave;
};

constexpr int kSettleTicks = 8;

std::function<void(WindowProbe&)> ClickOn(int id) {
    return [id](WindowProbe& w) { w.Click(id); };
}

// Runs the real window through the steps; the pages visited and the sheet's result. With `realBoxes` the message
// boxes are the real ones, answered through their test hook.
std::pair<std::vector<int>, int> Walk(CInstallApp& app, zv::ui::ScriptedDialogs& dialogs,
                                      const std::vector<Step>& steps, bool realBoxes = false) {
    const std::string pictures = ZV_SCREENSHOT_DIR;
    std::filesystem::create_directories(pictures);
    std::vector<int> visited;
    size_t next = 0;
    int settled = -1;  // ticks since the current step's page became ready; -1 before
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int result = 0;
    app.InitInstance([&](CPageSheet& sheet) {
        sheet.Hooks() = dialogs.Hooks();
        if (realBoxes) sheet.Hooks().messageBox = nullptr;
        zv::ui::WindowOptions options;
        options.titleFaceName = std::string(IDS_TITLE_FACE);
        options.onTick = [&](WindowProbe& w) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the walk stopped at step " << next;
                w.HoldMessages(false);
                sheet.End(zv::ui::ID_CANCEL);
                return;
            }
            if (next >= steps.size()) return;
            const Step& step = steps[next];
            if (settled < 0) {
                if (sheet.GetActiveIndex() != step.page || !step.ready(w)) return;
                step.enter(w);
                settled = 0;
                return;
            }
            if (++settled < kSettleTicks) return;
            visited.push_back(step.page);
            step.check(w);
            EXPECT_TRUE(w.SaveScreenshot(pictures + "/quillset-" + step.picture + ".png"));
            ++next;
            settled = -1;
            step.leave(w);
        };
        result = zv::ui::RunSheetWindow(sheet, options);
    });
    return {visited, result};
}

const auto always = [](WindowProbe&) { return true; };
const auto nothing = [](WindowProbe&) {};

// The worker waits in its sends while the window holds its messages: the progress page, or the rollback page, is
// pictured with the bar partly filled.
std::function<void(WindowProbe&)> HoldAtFirstProgress(CInstallApp& app, CInstallationProgressDialog& page) {
    return [&app, &page](WindowProbe& w) {
        w.HoldMessages(true);
        zv::ui::PropertySheet& sheet = app.Sheet();
        const zv::ui::Control* bar = page.GetDlgItem(IDC_PROGRESS);
        // One message at a time: the run must not get past its first position meanwhile.
        for (int i = 0; i < 500 && bar->position == 0; ++i) {
            sheet.Queue().WaitForMessage(10);
            sheet.Queue().Pump(1);
        }
    };
}

const auto release = [](WindowProbe& w) { w.HoldMessages(false); };

TEST_F(QuillsetWindow, RunsThroughEveryPageOfANewInstall) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    AddPackage("package", "base-5.4.0.zip", "server=服务端\\数据库||数据库服务||2\r\nclient=客户端||工具||3\r\n");
    zv::win::CreateDirectory("C:\\tonelqx");
    zv::ui::SteadyClock clock;
    CInstallApp app(clock);
    std::vector<Step> steps = {
        {kPageMode, "1-mode", always, nothing,
         [](WindowProbe& w) {
             EXPECT_EQ(w.Text(IDC_TITLE), kModeTitle);
             EXPECT_TRUE(w.IsChecked(IDC_MODE_INSTALL));
             EXPECT_FALSE(w.Exists(IDC_MODE_UPGRADE));
             EXPECT_EQ(w.Text(IDC_MODE_INSTALL), IDS_NEW_INSTALL);
             EXPECT_EQ(w.Text(IDC_MODE_NOTE), IDS_NEW_INSTALL_NOTE);
             EXPECT_FALSE(w.IsEnabled(ID_WIZBACK));
             EXPECT_TRUE(w.IsEnabled(ID_WIZNEXT));
         },
         ClickOn(ID_WIZNEXT)},
        {kPagePath, "2-path", always, nothing,
         [](WindowProbe& w) {
             EXPECT_EQ(w.Text(IDC_TITLE), kPathTitle);
             EXPECT_EQ(w.Text(IDC_INSTALL_DIR), "C:\\tonelqx\\");
             EXPECT_TRUE(w.IsEnabled(IDC_INSTALL_DIR));
             EXPECT_EQ(w.Text(IDC_BROWSE), kPathBrowse);
             EXPECT_EQ(w.Text(IDC_FREE_SPACE).rfind("剩余磁盘空间: ", 0), 0u);
             EXPECT_EQ(w.Text(ID_WIZNEXT), IDS_NEXT);
             EXPECT_TRUE(w.IsEnabled(ID_WIZBACK));
         },
         ClickOn(ID_WIZNEXT)},
        {kPageContent, "3-content", always, nothing,
         [](WindowProbe& w) {
             EXPECT_EQ(w.Text(IDC_TITLE), kContentTitle);
             EXPECT_FALSE(w.IsShown(IDC_COMPONENT_TREE));
             EXPECT_EQ(w.TreeLines(IDC_COMPONENT_TREE),
                       (std::vector<std::string>{"服务端[3]", " 数据库[3]", "客户端[3]"}));
             EXPECT_TRUE(w.IsChecked(IDC_STANDALONE));
             EXPECT_EQ(w.Text(IDC_DISTRIBUTED), kContentDistributed);
             EXPECT_EQ(w.Text(ID_WIZNEXT), IDS_INSTALL);
         },
         ClickOn(ID_WIZNEXT)},
        {kPageProgress, "4-progress", [](WindowProbe& w) { return w.Text(IDC_PROGRESS_TITLE) == IDS_TITLE_INSTALLING; },
         HoldAtFirstProgress(app, app.m_progressPage),
         [](WindowProbe& w) {
             EXPECT_GT(w.Value(IDC_PROGRESS), 0);
             EXPECT_FALSE(w.Text(IDC_STATUS).empty());
             EXPECT_FALSE(w.IsEnabled(ID_WIZNEXT));
             EXPECT_FALSE(w.IsEnabled(ID_WIZBACK));
             EXPECT_EQ(w.Text(ID_WIZNEXT), IDS_INSTALL);
         },
         release},
        {kPageComplete, "5-complete", always, nothing,
         [](WindowProbe& w) {
             EXPECT_EQ(w.Text(IDC_TITLE), kCompleteTitle);
             EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE);
             EXPECT_FALSE(w.IsShown(IDC_FAILED_FILES));
             EXPECT_TRUE(w.IsShown(ID_WIZFINISH));
             EXPECT_EQ(w.Text(ID_WIZFINISH), IDS_FINISH);
             EXPECT_FALSE(w.IsShown(ID_WIZNEXT));
         },
         ClickOn(ID_WIZFINISH)},
    };

    auto [visited, result] = Walk(app, dialogs_, steps);
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(visited, (std::vector<int>{kPageMode, kPagePath, kPageContent, kPageProgress, kPageComplete}));
    EXPECT_TRUE(dialogs_.shownBoxes.empty());
}

TEST_F(QuillsetWindow, ShowsTheMarkedPatchListOfAnUpgrade) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    RegisterProduct("D:\\Prod\\", "version=\"5.4.0\" bit=\"64\"");
    for (const char* patch : {"5.4.1.0.zip", "tools.zip", "5.4.0.0.zip", "5.4.0.1.zip"}) AddPackage("patch", patch, "");
    zv::ui::SteadyClock clock;
    CInstallApp app(clock);
    std::vector<Step> steps = {
        {kPageMode, "upgrade-1-mode", always, nothing,
         [](WindowProbe& w) {
             EXPECT_TRUE(w.IsChecked(IDC_MODE_UPGRADE));
             EXPECT_EQ(w.Text(IDC_MODE_UPGRADE), IDS_UPGRADE);
             EXPECT_EQ(w.Text(IDC_MODE_UNINSTALL), IDS_UNINSTALL);
             EXPECT_EQ(w.Text(IDC_MODE_NOTE), IDS_UPGRADE_NOTE);
         },
         ClickOn(ID_WIZNEXT)},
        {kPagePath, "upgrade-2-path", always, nothing,
         [](WindowProbe& w) {
             EXPECT_EQ(w.Text(IDC_INSTALL_DIR), "D:\\Prod\\");
             EXPECT_FALSE(w.IsEnabled(IDC_INSTALL_DIR));
             EXPECT_FALSE(w.IsEnabled(IDC_BROWSE));
         },
         ClickOn(ID_WIZNEXT)},
        {kPageUpdate, "upgrade-3-patches", always, nothing,
         [](WindowProbe& w) {
             EXPECT_EQ(w.Text(IDC_TITLE), kUpdateTitle);
             EXPECT_TRUE(w.IsShown(IDC_PATCH_TREE));
             EXPECT_EQ(w.TreeLines(IDC_PATCH_TREE),
                       (std::vector<std::string>{"tools[1]", "5.4.0.0[1]", "5.4.0.1[3]", "5.4.1.0[3]"}));
         },
         ClickOn(ID_WIZNEXT)},
        {kPageProgress, "upgrade-4-progress",
         [](WindowProbe& w) { return w.Text(IDC_PROGRESS_TITLE) == IDS_TITLE_UPGRADING; },
         HoldAtFirstProgress(app, app.m_progressPage), [](WindowProbe& w) { EXPECT_GT(w.Value(IDC_PROGRESS), 0); },
         release},
        {kPageComplete, "upgrade-5-complete", always, nothing,
         [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
    };
    auto [visited, result] = Walk(app, dialogs_, steps);
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(visited, (std::vector<int>{kPageMode, kPagePath, kPageUpdate, kPageProgress, kPageComplete}));
}

// Cancel pressed, or the window's close button, while an install runs: the real box says to wait, and while it is open
// the run goes on to its end, its files coming into the install folder; once the box is answered the completion page
// shows.
class CancelBoxWindow : public QuillsetWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(CancelBoxWindow, AnInstallGoesOnWhileTheBoxIsOpen) {
    const bool closed = GetParam();
    const std::string pictures = closed ? "closed-box" : "cancel-box";
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    std::vector<ZipEntry> files = {
        {"manifest.ini", zv::win::Utf8ToCp936("[general]\r\nserver=服务端\\基础||基础服务||2\r\n")}};
    for (int i = 0; i < 200; ++i) files.push_back({"bin/file" + std::to_string(i) + ".dat", "data"});
    ASSERT_TRUE(MakeZip(".\\package\\base-5.4.0.zip", files));
    zv::win::CreateDirectory("C:\\tonelqx");
    const auto installed = [] {
        std::map<std::string, std::string> tree;
        RunTest::Collect(zv::win::testing::TempRoot::Linux("C:\\tonelqx\\bin"), tree);
        return tree.size();
    };
    zv::ui::SteadyClock clock;
    CInstallApp app(clock);
    size_t atTheBox = 0, atTheAnswer = 0;
    int asked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The box stays open until the run has ended (or the deadline has passed).
    zv::ui::AnswerMessageBoxesForTesting([&](const std::vector<std::string>&) {
        if (asked++ == 0) atTheBox = installed();
        if (app.m_progressPage.IsRunning() && std::chrono::steady_clock::now() < deadline) return 0;
        atTheAnswer = installed();
        return zv::ui::IDOK;
    });
    const std::vector<Step> install = {
        {kPageMode, pictures + "-1-mode", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
        {kPagePath, pictures + "-2-path", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
        {kPageContent, pictures + "-3-content", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
        {kPageProgress, pictures + "-4-progress",
         [](WindowProbe& w) { return w.Text(IDC_PROGRESS_TITLE) == IDS_TITLE_INSTALLING; },
         HoldAtFirstProgress(app, app.m_progressPage), nothing,
         [closed](WindowProbe& w) {
             w.HoldMessages(false);
             if (closed)
                 w.CloseWindow();
             else
                 w.Click(zv::ui::ID_CANCEL);
         }},
        {kPageComplete, pictures + "-5-complete", always, nothing,
         [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
    };
    const auto walked = Walk(app, dialogs_, install, true);
    zv::ui::AnswerMessageBoxesForTesting(nullptr);
    EXPECT_EQ(walked.first.size(), install.size());
    EXPECT_EQ(walked.second, ID_WIZFINISH);
    EXPECT_GT(asked, 0);
    EXPECT_LT(atTheBox, 200u);
    EXPECT_EQ(atTheAnswer, 200u);
    EXPECT_EQ(installed(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelBoxWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& way) { return way.param ? "Closed" : "Cancel"; });

// The installed product as the user sees it: the install folder, the desktop, the Start menu, the product key and
// the package's registry value.
std::map<std::string, std::string> InstalledProduct(const std::string& folder) {
    std::map<std::string, std::string> seen;
    for (const std::string& shown : {folder, zv::win::DesktopFolder(), zv::win::ProgramsFolder()})
        RunTest::Collect(zv::win::ToLinuxPath(shown), seen);
    seen.erase(zv::win::ToLinuxPath(folder + "\\installlog.txt"));
    seen["Directory"] = RunTest::RegBytes(zv::win::RootKey::LocalMachine, ProductKey, "Directory");
    seen["Level"] = RunTest::RegBytes(zv::win::RootKey::LocalMachine, "Software\\Plant", "Level");
    return seen;
}

// The product installed with the wizard into `folder` (typed on the path page), from a package with a link on the
// desktop and in the Start menu, a registry value and the manifest's `more` lines; then the user's own files added to
// it.
void InstallWithTheUsersFiles(zv::ui::ScriptedDialogs& dialogs, const std::string& pictures, const std::string& folder,
                              const std::string& more = "") {
    const std::string manifest = zv::win::Utf8ToCp936(
        "[general]\r\nserver=服务端\\基础||基础服务||2\r\nstartmenu1=Tonel-QX||应用程序||executable\\app.exe\r\n"
        "desktop1=||应用程序||executable\\app.exe\r\nreg1=HKEY_LOCAL_MACHINE||Software\\Plant||Level||7||REG_"
        "DWORD\r\n" +
        more);
    ASSERT_TRUE(MakeZip(".\\package\\base-5.4.0.zip",
                        {{"executable/app.exe", "app"}, {"config/plant.cfg", "cfg"}, {"manifest.ini", manifest}}));
    zv::win::CreateDirectory("C:\\tonelqx");
    zv::ui::SteadyClock clock;
    CInstallApp app(clock);
    const std::vector<Step> install = {
        {kPageMode, pictures + "-0-install", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
        {kPagePath, pictures + "-0-path", always, [folder](WindowProbe& w) { w.Type(IDC_INSTALL_DIR, folder); },
         nothing, ClickOn(ID_WIZNEXT)},
        {kPageContent, pictures + "-0-content", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
        {kPageComplete, pictures + "-0-installed", always, nothing,
         [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
    };
    ASSERT_EQ(Walk(app, dialogs, install).first.size(), install.size());
    zv::win::testing::TempRoot::Write(folder + "\\config\\user.cfg", "the user's settings");
    zv::win::testing::TempRoot::Write(folder + "\\executable\\my-notes.txt", "the user's notes");
}

// An upgrade walked in the window at the next start, of the product in `folder` with the patches listed as
// `patches`: one that fails is rolled back on the rollback page under the upgrade's title; `result` checks the
// completion page.
void UpgradeInTheWindow(zv::ui::ScriptedDialogs& dialogs, const std::string& pictures, const std::string& folder,
                        const std::vector<std::string>& patches, bool fails,
                        const std::function<void(WindowProbe&)>& result) {
    zv::ui::SteadyClock clock;
    CInstallApp app(clock);
    std::vector<Step> upgrade = {
        {kPageMode, pictures + "-1-mode", always, nothing,
         [](WindowProbe& w) { EXPECT_TRUE(w.IsChecked(IDC_MODE_UPGRADE)); }, ClickOn(ID_WIZNEXT)},
        {kPagePath, pictures + "-2-path", always, nothing,
         [folder](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_INSTALL_DIR), folder + "\\"); }, ClickOn(ID_WIZNEXT)},
        {kPageUpdate, pictures + "-3-patches", always, nothing,
         [patches](WindowProbe& w) { EXPECT_EQ(w.TreeLines(IDC_PATCH_TREE), patches); }, ClickOn(ID_WIZNEXT)},
        {kPageProgress, pictures + "-4-progress",
         [](WindowProbe& w) { return w.Text(IDC_PROGRESS_TITLE) == IDS_TITLE_UPGRADING; },
         HoldAtFirstProgress(app, app.m_progressPage), nothing, release},
    };
    if (fails)
        upgrade.push_back({kPageRollback, pictures + "-5-rollback",
                           [](WindowProbe& w) { return w.Text(IDC_ROLLBACK_NOTE) == kTextUpgradeRollingBack; },
                           HoldAtFirstProgress(app, app.m_rollbackPage),
                           [](WindowProbe& w) {
                               EXPECT_EQ(w.Text(IDC_PROGRESS_TITLE), IDS_TITLE_UPGRADING);
                               EXPECT_FALSE(w.IsEnabled(ID_WIZNEXT));
                           },
                           release});
    upgrade.push_back({kPageComplete, pictures + "-6-complete", always, nothing, result, ClickOn(ID_WIZFINISH)});
    auto [visited, ended] = Walk(app, dialogs, upgrade);
    EXPECT_EQ(ended, ID_WIZFINISH);
    std::vector<int> pages;
    for (const Step& step : upgrade) pages.push_back(step.page);
    EXPECT_EQ(visited, pages);
    EXPECT_TRUE(dialogs.shownBoxes.empty());
}

// The upgrade failed at the damaged patch 5.4.2.0, which the page names.
const auto rolledBack = [](WindowProbe& w) {
    EXPECT_EQ(w.Text(IDC_RESULT), kTextUpgradeRolledBack);
    EXPECT_TRUE(w.IsShown(IDC_FAILED_FILES));
    EXPECT_EQ(w.Text(IDC_FAILED_FILES), std::string(kTextExtractFailedHead) + "5.4.2.0.zip ");
    EXPECT_EQ(w.Text(ID_WIZFINISH), IDS_FINISH);
};

// The log line of a patch that could not be unpacked.
std::string ExtractFailed(const std::string& zip) { return zv::win::Utf8ToCp936("解压" + zip + "失败"); }

// A product installed with the wizard, the user's own files added to it, and a damaged patch beside the installer: the
// upgrade fails at the patch, is rolled back on the rollback page under the upgrade's title, and the completion page
// says that the upgrade failed and nothing changed; the product, its links, its key and the user's files are as they
// were.
TEST_F(QuillsetWindow, AFailedUpgradeLeavesTheInstalledProductAsItWas) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    InstallWithTheUsersFiles(dialogs_, "failed-upgrade", "C:\\tonelqx");
    zv::win::testing::TempRoot::Write(".\\patch\\5.4.2.0.zip", "not a zip");
    const auto installed = InstalledProduct("C:\\tonelqx");
    ASSERT_EQ(installed.at("Directory"), std::string("C:\\tonelqx\\") + '\0');

    UpgradeInTheWindow(dialogs_, "failed-upgrade", "C:\\tonelqx", {"5.4.2.0[3]"}, true, rolledBack);
    EXPECT_EQ(InstalledProduct("C:\\tonelqx"), installed);
    EXPECT_NE(LogBytes().find(ExtractFailed("5.4.2.0.zip")), std::string::npos);
}

// In an install folder with a blank in its path, as "C:\Program Files\..." has: a good patch whose script changes the
// product's program, and a damaged one after it. The upgrade fails naming the damaged patch, though the good one's
// script ran and its registry writes come last, and is taken back to the product as it was. Without the damaged
// patch the upgrade is done: the script gets its whole path as one argument and changes the program.
TEST_F(QuillsetWindow, AnUpgradeInAFolderWithABlankRunsItsScriptAndFailsWithADamagedPatchAfterIt) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    const std::string folder = "C:\\Plant Apps\\QX";
    InstallWithTheUsersFiles(dialogs_, "blank-upgrade", folder);
    // The installer's Python runtime: it says how it was called, outside the product, and changes the program.
    const std::string called = zv::win::testing::TempRoot::Linux("D:\\script-call.txt");
    RunTest::Executable(".\\patch\\Python3\\python.exe",
                        "printf '%s|' \"$#\" \"$@\" > '" + called + "'; printf patched > executable/app.exe");
    RunTest::Package(".\\patch\\5.4.1.0.zip", {{"upgrade.py", "print()"}},
                     "exefile1=upgrade.py\r\nreg1=HKEY_LOCAL_MACHINE||Software\\Plant||Level||8||REG_DWORD\r\n");
    zv::win::testing::TempRoot::Write(".\\patch\\5.4.2.0.zip", "not a zip");
    const std::string wholeCall = "1|" + folder + "\\\\temp\\5.4.1.0.zip\\upgrade.py|";
    const auto installed = InstalledProduct(folder);
    ASSERT_EQ(RunTest::Read(folder + "\\executable\\app.exe"), "app");

    UpgradeInTheWindow(dialogs_, "blank-upgrade-failed", folder, {"5.4.1.0[3]", "5.4.2.0[3]"}, true, rolledBack);
    EXPECT_EQ(RunTest::Read("D:\\script-call.txt"), wholeCall);
    EXPECT_EQ(InstalledProduct(folder), installed);
    EXPECT_NE(LogBytes().find(ExtractFailed("5.4.2.0.zip")), std::string::npos);

    std::filesystem::remove(zv::win::testing::TempRoot::Linux(".\\patch\\5.4.2.0.zip"));
    std::filesystem::remove(called);
    UpgradeInTheWindow(dialogs_, "blank-upgrade-done", folder, {"5.4.1.0[3]"}, false, [](WindowProbe& w) {
        EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE);
        EXPECT_FALSE(w.IsShown(IDC_FAILED_FILES));
    });
    EXPECT_EQ(RunTest::Read("D:\\script-call.txt"), wholeCall);
    EXPECT_EQ(RunTest::Read(folder + "\\executable\\app.exe"), "patched");
    EXPECT_EQ(RunTest::Read(folder + "\\config\\user.cfg"), "the user's settings");
    EXPECT_EQ(RunTest::RegBytes(zv::win::RootKey::LocalMachine, "Software\\Plant", "Level"),
              std::string("\x08\0\0\0", 4));
}

// A patch whose script changes the product's program and the user's settings, and then ends with an error: the upgrade
// fails, is taken back on the rollback page under the upgrade's title, and the completion page says that nothing
// changed and names the script; the product, its links, its key and the user's files are as they were.
TEST_F(QuillsetWindow, AnUpgradeWhoseScriptFailsIsTakenBackAndThePageNamesTheScript) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    InstallWithTheUsersFiles(dialogs_, "failed-script", "C:\\tonelqx");
    RunTest::Executable(".\\patch\\Python3\\python.exe",
                        "printf patched > executable/app.exe; printf ' changed' >> config/user.cfg; exit 1");
    RunTest::Package(".\\patch\\5.4.1.0.zip", {{"upgrade.py", "print()"}},
                     "exefile1=upgrade.py\r\nreg1=HKEY_LOCAL_MACHINE||Software\\Plant||Level||8||REG_DWORD\r\n");
    const auto installed = InstalledProduct("C:\\tonelqx");

    UpgradeInTheWindow(dialogs_, "failed-script", "C:\\tonelqx", {"5.4.1.0[3]"}, true, [](WindowProbe& w) {
        EXPECT_EQ(w.Text(IDC_RESULT), kTextUpgradeRolledBack);
        EXPECT_TRUE(w.IsShown(IDC_FAILED_FILES));
        EXPECT_EQ(w.Text(IDC_FAILED_FILES), std::string(kTextScriptFailedHead) + "5.4.1.0.zip\\upgrade.py ");
    });
    EXPECT_EQ(InstalledProduct("C:\\tonelqx"), installed);
    EXPECT_EQ(RunTest::Read("C:\\tonelqx\\config\\user.cfg"), "the user's settings");
}

// The uninstall chosen on the mode page at the next start, confirmed, to its completion page, which shows `result`.
void UninstallInTheWindow(zv::ui::ScriptedDialogs& dialogs, const std::string& pictures,
                          const std::string& result = std::string(IDS_UNINSTALL_DONE)) {
    zv::ui::SteadyClock clock;
    CInstallApp app(clock);
    const std::vector<Step> uninstall = {
        {kPageMode, pictures + "-mode", always, ClickOn(IDC_MODE_UNINSTALL),
         [](WindowProbe& w) {
             EXPECT_TRUE(w.IsChecked(IDC_MODE_UNINSTALL));
             EXPECT_EQ(w.Text(IDC_MODE_NOTE), IDS_UNINSTALL_NOTE);
         },
         ClickOn(ID_WIZNEXT)},
        {kPageComplete, pictures + "-uninstalled", always, nothing,
         [result](WindowProbe& w) {
             if (result == IDS_UNINSTALL_DONE) {
                 EXPECT_EQ(w.Text(IDC_RESULT), result);
                 return;
             }
             // Why nothing changed is longer than the result's line: the list below holds it whole.
             EXPECT_TRUE(w.IsShown(IDC_FAILED_FILES));
             EXPECT_EQ(w.Text(IDC_FAILED_FILES), result);
         },
         ClickOn(ID_WIZFINISH)},
    };
    EXPECT_EQ(Walk(app, dialogs, uninstall).second, ID_WIZFINISH);
}

// Where the user put the product's folder: a copy of it, a file of theirs added, while the product key lost its record
// of the product's folder; or the product's folder itself, renamed, its record kept.
struct FolderElsewhere {
    const char* name;
    std::string more;  // the package's manifest lines beside the wizard's own package
    bool renamed;
    friend void PrintTo(const FolderElsewhere& road, std::ostream* out) { *out << road.name; }
};

class UninstallerElsewhereWindow : public QuillsetWindow, public ::testing::WithParamInterface<FolderElsewhere> {};

// The product installed with the wizard, with a service of its own or with none and no Java folder, its only record of
// its folder beside the key then being the service controller that every install makes. The uninstaller in the copy,
// walked in the window, changes nothing: its completion page says that the copy is not the product's install folder
// and names the product's. The product's own uninstaller then removes the product, and the copy stays whole. The
// uninstaller in the renamed folder unregisters the product whole, its services included, and its page names the
// folder where the product's files stay untouched; once the folder is moved back, its uninstaller finds no product
// installed, and none of the product's services stands.
TEST_P(UninstallerElsewhereWindow, LeavesTheProductWholeOrWhollyUnregistered) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    using zv::win::testing::TempRoot;
    const FolderElsewhere& road = GetParam();
    const std::string pictures = std::string("elsewhere-") + road.name;
    InstallWithTheUsersFiles(dialogs_, pictures, "C:\\tonelqx", road.more);
    std::vector<std::string> services = {"ServiceControl"};
    if (!road.more.empty()) services.push_back("PlantDb");
    const auto servicesStand = [&] {
        return std::all_of(services.begin(), services.end(), [](const std::string& name) {
            const auto status = zv::win::QueryService(name);
            return status && !status->deletePending;
        });
    };
    const auto servicesGone = [&] {
        return std::none_of(services.begin(), services.end(), [](const std::string& name) {
            const auto status = zv::win::QueryService(name);
            return status && !status->deletePending;
        });
    };
    ASSERT_TRUE(servicesStand());
    const std::string elsewhere = road.renamed ? "C:\\tonelqx-old\\" : "D:\\Backup\\tonelqx\\";
    if (road.renamed) {
        std::filesystem::rename(TempRoot::Linux("C:\\tonelqx"), TempRoot::Linux(elsewhere));
    } else {
        std::filesystem::create_directories(TempRoot::Linux("D:\\Backup"));
        std::filesystem::copy(TempRoot::Linux("C:\\tonelqx"), TempRoot::Linux(elsewhere),
                              std::filesystem::copy_options::recursive);
        TempRoot::Write(elsewhere + "mine.txt", "the user's notes");
        ASSERT_EQ(zv::win::RegDeleteValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory"),
                  zv::win::kErrorSuccess);
    }
    // The folder as the user sees it; a copy's log gets the refusal's line.
    const auto folderOf = [&elsewhere] {
        std::map<std::string, std::string> tree;
        RunTest::Collect(TempRoot::Linux(elsewhere), tree);
        tree.erase(TempRoot::Linux(elsewhere + "installlog.txt"));
        return tree;
    };
    const auto before = folderOf();
    const auto installed = InstalledProduct("C:\\tonelqx");

    zv::win::SetProgramPathForTesting(elsewhere + "uninstall.exe");
    if (road.renamed) {
        UninstallInTheWindow(dialogs_, pictures + "-1", std::string(kTextNotAProductFolder) + elsewhere);
        EXPECT_FALSE(zv::win::RegKeyExists(zv::win::RootKey::LocalMachine, ProductKey));
        EXPECT_TRUE(servicesGone());
        std::filesystem::rename(TempRoot::Linux(elsewhere), TempRoot::Linux("C:\\tonelqx"));
    } else {
        UninstallInTheWindow(dialogs_, pictures + "-1",
                             std::string(kTextNotTheInstallFolder) + elsewhere +
                                 std::string(kTextRecordedInstallFolders) + "C:\\tonelqx\\");
        EXPECT_EQ(RunTest::Differences(before, folderOf()), "");
        EXPECT_EQ(InstalledProduct("C:\\tonelqx"), installed);
        EXPECT_TRUE(servicesStand());
    }

    zv::win::SetProgramPathForTesting("C:\\tonelqx\\uninstall.exe");
    if (road.renamed) {
        UninstallInTheWindow(dialogs_, pictures + "-2", std::string(kTextNoInstalledProduct));
    } else {
        UninstallInTheWindow(dialogs_, pictures + "-2");
        EXPECT_FALSE(TempRoot::Exists("C:\\tonelqx\\executable\\app.exe"));
        EXPECT_EQ(RunTest::Differences(before, folderOf()), "");
    }
    EXPECT_FALSE(zv::win::RegKeyExists(zv::win::RootKey::LocalMachine, ProductKey));
    EXPECT_TRUE(servicesGone());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UninstallerElsewhereWindow,
    ::testing::Values(FolderElsewhere{"CopyOfAProductWithAService", "service1=PlantDb||executable\\db.exe||1\r\n",
                                      false},
                      FolderElsewhere{"CopyOfAProductWithNoServiceOrJava", "", false},
                      FolderElsewhere{"RenamedProductFolder", "service1=PlantDb||executable\\db.exe||1\r\n", true}),
    [](const ::testing::TestParamInfo<FolderElsewhere>& road) { return std::string(road.param.name); });

// A person's walk through an install and, at the next start, the uninstall, with their own Start-menu folder, where
// the product puts its links, holding their own tool, and their own file on the desktop at a link's name: both stay
// theirs, and so does the tool. On the way the path page refuses, each with its message, the folders typed that the
// product cannot go to: one without a drive, one on a drive that does not exist, a file, a drive's root spelled with
// "..", and a folder in the installer's own.
TEST_F(QuillsetWindow, AnUninstallLeavesTheUsersOwnStartMenuFolderAndDesktopFile) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    const std::string manifest =
        "server=服务端\\数据库||数据库服务||2\r\n"
        "startmenu1=Tonel-QX||应用程序||executable\\app.exe\r\n"
        "desktop1=||应用程序||executable\\app.exe\r\n";
    ASSERT_TRUE(
        MakeZip(".\\package\\base-5.4.0.zip", {{"manifest.ini", zv::win::Utf8ToCp936("[general]\r\n" + manifest)},
                                               {"executable/app.exe", "the product's program"}}));
    zv::win::CreateDirectory("C:\\tonelqx");
    const std::string desktop = zv::win::DesktopFolder(), programs = zv::win::ProgramsFolder();
    zv::win::testing::TempRoot::Write(programs + "\\Tonel-QX\\我的工具", "my tool");
    zv::win::testing::TempRoot::Write(desktop + "\\应用程序", "my notes");
    zv::win::testing::TempRoot::Write("D:\\notes.txt", "the user's notes");
    zv::ui::SteadyClock clock;

    // On the path page the person types a folder and presses Next; the page stays with a message, the n-th.
    const auto typeAndNext = [](std::string folder) {
        return [folder](WindowProbe& w) {
            w.Type(IDC_INSTALL_DIR, folder);
            w.Click(ID_WIZNEXT);
        };
    };
    const auto messages = [this](size_t count) {
        return [this, count](WindowProbe&) { return dialogs_.shownBoxes.size() >= count; };
    };
    const auto refusal = [this](size_t count, std::string typed, std::string text) {
        return [this, count, typed, text](WindowProbe& w) {
            EXPECT_EQ(w.Text(IDC_INSTALL_DIR), typed);
            ASSERT_EQ(dialogs_.shownBoxes.size(), count);
            EXPECT_EQ(dialogs_.shownBoxes.back().text, text);
        };
    };
    {
        CInstallApp app(clock);
        const std::vector<Step> install = {
            {kPageMode, "users-1-mode", always, nothing,
             [](WindowProbe& w) { EXPECT_TRUE(w.IsChecked(IDC_MODE_INSTALL)); }, ClickOn(ID_WIZNEXT)},
            {kPagePath, "users-2-path", always, nothing,
             [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_INSTALL_DIR), "C:\\tonelqx\\"); }, typeAndNext("myapp")},
            {kPagePath, "users-3-relative", messages(1), nothing,
             refusal(1, "myapp", std::string(kTextInstallFolderRelative) + "myapp\\"), typeAndNext("Q:\\tonelqx")},
            {kPagePath, "users-4-no-drive", messages(2), nothing,
             refusal(2, "Q:\\tonelqx", std::string(kTextNoSuchDrive) + "Q:"), typeAndNext("D:\\notes.txt")},
            {kPagePath, "users-5-a-file", messages(3), nothing,
             refusal(3, "D:\\notes.txt", std::string(kTextInstallFolderIsAFile) + "D:\\notes.txt"),
             typeAndNext("C:\\setup\\..")},
            {kPagePath, "users-5-a-dotted-root", messages(4), nothing,
             refusal(4, "C:\\setup\\..", std::string(kTextDriveRootInstallDir)), typeAndNext("C:\\setup\\tools")},
            {kPagePath, "users-5-in-the-setup-folder", messages(5), nothing,
             refusal(5, "C:\\setup\\tools", std::string(kTextSetupFolderInstallDir)), typeAndNext("C:\\tonelqx")},
            {kPageContent, "users-6-content", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
            {kPageComplete, "users-7-installed", always, nothing,
             [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
        };
        auto [visited, result] = Walk(app, dialogs_, install);
        EXPECT_EQ(result, ID_WIZFINISH);
    }
    EXPECT_TRUE(zv::win::LoadShortcut(programs + "\\Tonel-QX\\应用程序"));
    EXPECT_EQ(zv::win::testing::TempRoot::Read(desktop + "\\应用程序"), "my notes");

    UninstallInTheWindow(dialogs_, "users-8");
    ASSERT_EQ(dialogs_.shownBoxes.size(), 6u);
    EXPECT_EQ(dialogs_.shownBoxes[5].text, IDS_CONFIRM_UNINSTALL);
    EXPECT_EQ(zv::win::testing::TempRoot::Read(programs + "\\Tonel-QX\\我的工具"), "my tool");
    EXPECT_FALSE(zv::win::testing::TempRoot::Exists(programs + "\\Tonel-QX\\应用程序"));
    EXPECT_EQ(zv::win::testing::TempRoot::Read(desktop + "\\应用程序"), "my notes");
}

// A person types a folder of their own, holding their notes and a folder with their script and its earlier copy (named
// like the product's backups), and presses Next: the page asks first, Cancel the default. Cancel keeps the page and
// makes nothing; asked again, OK goes on to the install, whose files go beside theirs, into their script folder too.
// The uninstall at the next start takes the product's files and leaves theirs as they were, byte for byte.
TEST_F(QuillsetWindow, AnInstallIntoTheUsersFolderAsksFirstAndItsUninstallLeavesTheirFiles) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    const std::string manifest = zv::win::Utf8ToCp936("[general]\r\nserver=服务端\\基础||基础服务||2\r\n");
    ASSERT_TRUE(MakeZip(".\\package\\base-5.4.0.zip", {{"manifest.ini", manifest},
                                                       {"executable/app.exe", "the product's program"},
                                                       {"scripts/start.cmd", "the product's script"}}));
    zv::win::CreateDirectory("C:\\tonelqx");
    zv::win::testing::TempRoot::Write("D:\\Tools\\notes.txt", "the user's notes");
    zv::win::testing::TempRoot::Write("D:\\Tools\\scripts\\backup.cmd", "the user's script");
    zv::win::testing::TempRoot::Write("D:\\Tools\\scripts\\backup.cmd.old", "the user's earlier script");
    const auto tools = [] {
        std::map<std::string, std::string> tree;
        RunTest::Collect(zv::win::testing::TempRoot::Linux("D:\\Tools"), tree);
        tree.erase(zv::win::testing::TempRoot::Linux("D:\\Tools\\installlog.txt"));
        return tree;
    };
    const auto users = tools();
    dialogs_.AnswerMessageBox(zv::ui::IDCANCEL);
    {
        zv::ui::SteadyClock clock;
        CInstallApp app(clock);
        const std::vector<Step> install = {
            {kPageMode, "users-folder-1-mode", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
            {kPagePath, "users-folder-2-path", always, [](WindowProbe& w) { w.Type(IDC_INSTALL_DIR, "D:\\Tools"); },
             nothing, ClickOn(ID_WIZNEXT)},
            {kPagePath, "users-folder-3-asked", [this](WindowProbe&) { return !dialogs_.shownBoxes.empty(); }, nothing,
             [&](WindowProbe& w) {
                 ASSERT_EQ(dialogs_.shownBoxes.size(), 1u);
                 EXPECT_EQ(dialogs_.shownBoxes[0].text,
                           std::string(kTextFolderHoldsFiles) + "D:\\Tools\\" + std::string(kTextInstallThereAnyway));
                 EXPECT_EQ(dialogs_.shownBoxes[0].type,
                           zv::ui::MB_OKCANCEL | zv::ui::MB_ICONQUESTION | zv::ui::MB_DEFBUTTON2);
                 EXPECT_EQ(w.Text(IDC_INSTALL_DIR), "D:\\Tools");
                 EXPECT_EQ(tools(), users);
                 EXPECT_FALSE(zv::win::testing::TempRoot::Exists("D:\\Tools\\installlog.txt"));
             },
             ClickOn(ID_WIZNEXT)},
            {kPageContent, "users-folder-4-content", always, nothing,
             [this](WindowProbe&) { EXPECT_EQ(dialogs_.shownBoxes.size(), 2u); }, ClickOn(ID_WIZNEXT)},
            {kPageComplete, "users-folder-5-installed", always, nothing,
             [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
        };
        ASSERT_EQ(Walk(app, dialogs_, install).first.size(), install.size());
    }
    EXPECT_EQ(RunTest::Read("D:\\Tools\\scripts\\start.cmd"), "the product's script");
    EXPECT_EQ(RunTest::Read("D:\\Tools\\executable\\app.exe"), "the product's program");

    UninstallInTheWindow(dialogs_, "users-folder-6");
    EXPECT_EQ(tools(), users);
}

// A person types a folder that holds only their own install log and presses Next: the real question box shows, OK
// left of Cancel, and names their log. Cancel keeps the page and their log as it was, byte for byte; asked again, OK
// goes on to the install.
TEST_F(QuillsetWindow, AFolderWithTheUsersOwnLogAsksFirstInABoxWithOkBeforeCancel) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    AddPackage("package", "base-5.4.0.zip", "server=服务端\\基础||基础服务||2\r\n");
    zv::win::CreateDirectory("C:\\tonelqx");
    zv::win::testing::TempRoot::Write("D:\\Tools\\installlog.txt", "the user's own log");
    std::vector<std::vector<std::string>> boxes;  // the buttons of each box, from left to right
    zv::ui::AnswerMessageBoxesForTesting([&boxes](const std::vector<std::string>& buttons) {
        boxes.push_back(buttons);
        return boxes.size() == 1 ? zv::ui::IDCANCEL : zv::ui::IDOK;
    });
    zv::ui::SteadyClock clock;
    CInstallApp app(clock);
    const std::vector<Step> install = {
        {kPageMode, "own-log-1-mode", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
        {kPagePath, "own-log-2-path", always, [](WindowProbe& w) { w.Type(IDC_INSTALL_DIR, "D:\\Tools"); }, nothing,
         ClickOn(ID_WIZNEXT)},
        {kPagePath, "own-log-3-cancelled", [&boxes](WindowProbe&) { return boxes.size() == 1; }, nothing,
         [](WindowProbe& w) {
             EXPECT_EQ(w.Text(IDC_INSTALL_DIR), "D:\\Tools");
             EXPECT_EQ(RunTest::Read("D:\\Tools\\installlog.txt"), "the user's own log");
             EXPECT_EQ(RunTest::Listing("D:\\Tools"), std::vector<std::string>{"installlog.txt"});
         },
         ClickOn(ID_WIZNEXT)},
        {kPageContent, "own-log-4-content", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
        {kPageComplete, "own-log-5-installed", always, nothing,
         [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
    };
    const auto walked = Walk(app, dialogs_, install, true);
    zv::ui::AnswerMessageBoxesForTesting(nullptr);
    EXPECT_EQ(walked.first.size(), install.size());
    const std::vector<std::string> okThenCancel = {std::string(kTextOk), std::string(kTextCancel)};
    EXPECT_EQ(boxes, (std::vector<std::vector<std::string>>{okThenCancel, okThenCancel}));
    EXPECT_TRUE(RunTest::Exists("D:\\Tools\\uninstall.exe"));
}

// The product installed, installed again over itself (the path page shows its folder, locked) and then removed: the
// Start-menu folder that the first install made stays the product's through the reinstall, and goes with the product.
TEST_F(QuillsetWindow, AReinstallThenAnUninstallLeavesNoStartMenuFolderOfTheProduct) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    InstallWithTheUsersFiles(dialogs_, "reinstall", "C:\\tonelqx");
    const std::string programs = zv::win::ProgramsFolder();
    {
        zv::ui::SteadyClock clock;
        CInstallApp app(clock);
        const std::vector<Step> reinstall = {
            {kPageMode, "reinstall-1-mode", always, nothing,
             [](WindowProbe& w) { EXPECT_TRUE(w.IsChecked(IDC_MODE_INSTALL)); }, ClickOn(ID_WIZNEXT)},
            {kPagePath, "reinstall-2-path", always, nothing,
             [](WindowProbe& w) {
                 EXPECT_EQ(w.Text(IDC_INSTALL_DIR), "C:\\tonelqx\\");
                 EXPECT_FALSE(w.IsEnabled(IDC_INSTALL_DIR));
             },
             ClickOn(ID_WIZNEXT)},
            {kPageContent, "reinstall-3-content", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
            {kPageComplete, "reinstall-4-installed", always, nothing,
             [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
        };
        ASSERT_EQ(Walk(app, dialogs_, reinstall).first.size(), reinstall.size());
    }
    ASSERT_TRUE(zv::win::LoadShortcut(programs + "\\Tonel-QX\\应用程序"));

    UninstallInTheWindow(dialogs_, "reinstall-5");
    EXPECT_FALSE(zv::win::testing::TempRoot::Exists(programs + "\\Tonel-QX"));
    EXPECT_EQ(dialogs_.shownBoxes.size(), 1u);  // the uninstall's question
}

}  // namespace
