// The real quillset window on a virtual display, through every page of a new install; a picture
// of each page goes to the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quillset/string_table.h"
#include "wizard_fixture.h"
#include "wizard_texts.h"
#include "xvfb_display.h"
#include "zip_writer.h"
#include "zv/ui/sheet_window.h"
#include "zv/win/codepage.h"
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

// Runs the real window through the steps; the pages visited and the sheet's result.
std::pair<std::vector<int>, int> Walk(CInstallApp& app, zv::ui::ScriptedDialogs& dialogs,
                                      const std::vector<Step>& steps) {
    const std::string pictures = ZV_SCREENSHOT_DIR;
    std::filesystem::create_directories(pictures);
    std::vector<int> visited;
    size_t next = 0;
    int settled = -1;  // ticks since the current step's page became ready; -1 before
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int result = 0;
    app.InitInstance([&](CPageSheet& sheet) {
        sheet.Hooks() = dialogs.Hooks();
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

// The worker waits in its sends while the window holds its messages: the progress page is
// pictured with the bar partly filled.
std::function<void(WindowProbe&)> HoldAtFirstProgress(CInstallApp& app) {
    return [&app](WindowProbe& w) {
        w.HoldMessages(true);
        zv::ui::PropertySheet& sheet = app.Sheet();
        const zv::ui::Control* bar = app.m_progressPage.GetDlgItem(IDC_PROGRESS);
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
         HoldAtFirstProgress(app),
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
         [](WindowProbe& w) { return w.Text(IDC_PROGRESS_TITLE) == IDS_TITLE_UPGRADING; }, HoldAtFirstProgress(app),
         [](WindowProbe& w) { EXPECT_GT(w.Value(IDC_PROGRESS), 0); }, release},
        {kPageComplete, "upgrade-5-complete", always, nothing,
         [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
    };
    auto [visited, result] = Walk(app, dialogs_, steps);
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(visited, (std::vector<int>{kPageMode, kPagePath, kPageUpdate, kPageProgress, kPageComplete}));
}

// A person's walk through an install and, at the next start, the uninstall, with their own Start-menu folder, where
// the product puts its links, holding their own tool, and their own file on the desktop at a link's name: both stay
// theirs, and so does the tool. On the way the path page refuses, each with its message, the folders typed that the
// product cannot go to: one without a drive, one on a drive that does not exist, and a file.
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
             typeAndNext("C:\\tonelqx")},
            {kPageContent, "users-6-content", always, nothing, nothing, ClickOn(ID_WIZNEXT)},
            {kPageComplete, "users-7-installed", always, nothing,
             [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_INSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
        };
        auto [visited, result] = Walk(app, dialogs_, install);
        EXPECT_EQ(result, ID_WIZFINISH);
    }
    EXPECT_TRUE(zv::win::LoadShortcut(programs + "\\Tonel-QX\\应用程序"));
    EXPECT_EQ(zv::win::testing::TempRoot::Read(desktop + "\\应用程序"), "my notes");

    {
        CInstallApp app(clock);
        const std::vector<Step> uninstall = {
            {kPageMode, "users-8-mode", always, ClickOn(IDC_MODE_UNINSTALL),
             [](WindowProbe& w) {
                 EXPECT_TRUE(w.IsChecked(IDC_MODE_UNINSTALL));
                 EXPECT_EQ(w.Text(IDC_MODE_NOTE), IDS_UNINSTALL_NOTE);
             },
             ClickOn(ID_WIZNEXT)},
            {kPageComplete, "users-9-uninstalled", always, nothing,
             [](WindowProbe& w) { EXPECT_EQ(w.Text(IDC_RESULT), IDS_UNINSTALL_DONE); }, ClickOn(ID_WIZFINISH)},
        };
        auto [visited, result] = Walk(app, dialogs_, uninstall);
        EXPECT_EQ(result, ID_WIZFINISH);
    }
    ASSERT_EQ(dialogs_.shownBoxes.size(), 4u);
    EXPECT_EQ(dialogs_.shownBoxes[3].text, IDS_CONFIRM_UNINSTALL);
    EXPECT_EQ(zv::win::testing::TempRoot::Read(programs + "\\Tonel-QX\\我的工具"), "my tool");
    EXPECT_FALSE(zv::win::testing::TempRoot::Exists(programs + "\\Tonel-QX\\应用程序"));
    EXPECT_EQ(zv::win::testing::TempRoot::Read(desktop + "\\应用程序"), "my notes");
}

}  // namespace
