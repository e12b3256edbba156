#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "child_run.h"
#include "installed_product.h"
#include "quillset/install_folder.h"
#include "quillset/string_table.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "wizard_fixture.h"
#include "wizard_texts.h"
#include "zip_writer.h"
#include "zv/win/error.h"
#include "zv/win/held_folder.h"
#include "zv/win/registry.h"
#include "zv/win/service.h"

namespace {

namespace fs = std::filesystem;
using zv::ui::ID_WIZBACK;
using zv::ui::ID_WIZNEXT;
using zv::win::testing::TempRoot;

TEST(InstallerName, GivesTheLanguageAndRefusesOneThatCouldLeaveAFolder) {
    struct Case {
        const char* name;
        const char* language;
        bool safe;
    };
    const Case cases[] = {
        {"setup.exe", "zh_cn", true},
        {"setup_en_us.exe", "en_us", true},
        {"my_setup_v1.2.exe", "setup_v1.2", true},
        {"setup_en", "", true},
        {"setup_...exe", "..", false},
        {"setup_a/b.exe", "a/b", false},
        {"setup_a\\b.exe", "a\\b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageOfInstallerName(c.name), c.language) << c.name;
        EXPECT_EQ(IsSafeLanguage(c.language), c.safe) << c.name;
    }
}

class PageSheet : public WizardTest {};

TEST_F(PageSheet, TakesTheBrandsIconBeforeTheProductsOwn) {
    zv::ui::ManualClock clock;
    EXPECT_EQ(CPageSheet("c", clock).IconPath(), "");
    zv::win::testing::TempRoot::Write(".\\executable\\image\\quorl5.ico", "icon");
    EXPECT_EQ(CPageSheet("c", clock).IconPath(), ".\\executable\\image\\quorl5.ico");
    zv::win::testing::TempRoot::Write(".\\package\\configoptions\\quorl5.ico", "icon");
    EXPECT_EQ(CPageSheet("c", clock).IconPath(), ".\\package\\configoptions\\quorl5.ico");
}

class ModePage : public WizardTest {
protected:
    std::string Buttons() {
        std::string out;
        for (int id : {IDC_MODE_INSTALL, IDC_MODE_UPGRADE, IDC_MODE_UNINSTALL}) {
            const zv::ui::Control* b = app_->m_modePage.GetDlgItem(id);
            out += b ? (b->checked ? "[" + b->text + "]" : b->text) + " " : "";
        }
        return out;
    }
};

// The modes offered, with the note of the one checked; where none is, the note says that the package folder is
// missing and Next stays off: there is nothing to install.
TEST_F(ModePage, OffersTheModesThatFitWhatIsInstalledAndWhatTheFolderHolds) {
    struct Case {
        const char* program;
        bool directory, uninstallEntry, package, patch;
        const char* buttons;
        int mode;
        std::string_view note;
    };
    const Case cases[] = {
        {"UNINSTALL.EXE", false, false, true, true, "[卸载] ", kModeUninstall, IDS_UNINSTALL_NOTE},
        {"setup.exe", true, false, true, true, "全新安装 [升级安装] 卸载 ", kModeUpgrade, IDS_UPGRADE_NOTE},
        {"setup.exe", true, false, true, false, "[全新安装] 卸载 ", kModeInstall, IDS_NEW_INSTALL_NOTE},
        {"setup.exe", true, false, false, false, "[卸载] ", kModeUninstall, IDS_UNINSTALL_NOTE},
        {"setup.exe", false, true, false, true, "[升级安装] ", kModeUpgrade, IDS_UPGRADE_NOTE},
        {"setup.exe", false, true, false, false, "", kModeInstall, kTextNoPackageFolder},
        {"setup.exe", false, false, true, true, "[全新安装] ", kModeInstall, IDS_NEW_INSTALL_NOTE},
        {"setup.exe", false, false, false, false, "", kModeInstall, kTextNoPackageFolder},
    };
    for (const auto& c : cases) {
        zv::win::testing::TempRoot root;
        zv::win::CreateDirectory("C:\\");
        zv::win::CreateDirectory("C:\\setup");
        zv::win::SetProgramFolderForTesting(zv::win::ToLinuxPath("C:\\setup"));
        SetProgramName(c.program);
        InstallMode = kModeInstall;
        ProductKey = kDefaultProductKey;
        if (c.directory) RegisterProduct("D:\\Prod\\", "");
        if (c.uninstallEntry) {
            zv::win::RegCreateKey(zv::win::RootKey::LocalMachine, kUninstallKey);
            zv::win::RegSetValue(zv::win::RootKey::LocalMachine, kUninstallKey, "UninstallString", zv::win::kRegSz, "",
                                 1);
        }
        if (c.package) zv::win::CreateDirectory(".\\package");
        if (c.patch) zv::win::CreateDirectory(".\\patch");
        Start();
        EXPECT_EQ(Buttons(), c.buttons) << c.program << c.directory << c.uninstallEntry << c.package << c.patch;
        EXPECT_EQ(InstallMode, c.mode) << c.buttons;
        EXPECT_EQ(Text(kPageMode, IDC_MODE_NOTE), c.note) << c.buttons;
        EXPECT_EQ(Button(ID_WIZNEXT), *c.buttons ? "下一步(N) >" : "下一步(N) >(off)") << c.buttons;
        if (!*c.buttons) {
            Press(ID_WIZNEXT);
            EXPECT_EQ(Page(), kPageMode);
        }
        app_.reset();
    }
}

TEST_F(ModePage, AnUnsafeLanguageIsRefusedWithAMessageAndTheProductIdNamesTheKey) {
    SetProgramName("setup_...exe");
    theProductConfig.ExtParam1 = "abc";
    Start();
    EXPECT_EQ(Language, "");
    ASSERT_EQ(dialogs_.shownBoxes.size(), 1u);
    EXPECT_EQ(dialogs_.shownBoxes[0].text, std::string(kTextBadLanguage) + "..");
    EXPECT_EQ(ProductKey, "Software\\Wow6432Node\\Morvanta\\abc\\Install");
    EXPECT_EQ(InstallerFileName, "setup_...exe");
}

class PathPage : public WizardTest {
protected:
    // TheLogOfAnEndedWizardIsNotAskedAbout on one kind of volume.
    void EndTheWizardAtEveryPointOfItsNext();
    void ToPathPage() {
        zv::win::CreateDirectory(".\\package");  // a new install is offered
        Start();
        Press(ID_WIZNEXT);
        ASSERT_EQ(Page(), kPagePath);
    }
    std::string Folder() { return Text(kPagePath, IDC_INSTALL_DIR); }
};

TEST_F(PathPage, BrowsingToADriveRootAppendsTheDefaultFolder) {
    theProductConfig.NameEng = "Plant";
    ToPathPage();
    EXPECT_EQ(Folder(), "C:\\Plant\\");
    struct Case {
        std::optional<std::string> chosen;
        const char* folder;
    };
    const Case cases[] = {{"E:\\", "E:\\Plant\\"}, {"E:\\Apps", "E:\\Apps\\"}, {std::nullopt, "E:\\Apps\\"}};
    for (const auto& c : cases) {
        dialogs_.AnswerFolder(c.chosen);
        app_->m_pathPage.ClickControl(IDC_BROWSE);
        EXPECT_EQ(Folder(), c.folder);
        EXPECT_EQ(InstallDir, c.folder);
    }
    EXPECT_EQ(dialogs_.browserTitles, std::vector<std::string>(3, std::string(IDS_BROWSE_TITLE)));
    EXPECT_EQ(Text(kPagePath, IDC_FREE_SPACE), IDS_FREE_SPACE_FAILED);  // no drive E here
    EXPECT_EQ(app_->m_pathPage.GetDlgItem(IDC_FREE_SPACE)->textColor, 0xFF0000u);
}

// Next refuses, with a message that says what is wrong and before anything is made for it, a folder the installer
// cannot install into: nothing typed, a drive's root (also spelled with ".."), a path without a drive (relative, or
// from a root or a server), a drive that does not exist, a file where a folder is wanted, a level another user can
// change or a link, a folder the installer may not write in, and the installer's own folder (C:\setup, also as
// another text names it) or one in it. It takes one it can.
TEST_F(PathPage, NextTakesTheTypedFolderAndRefusesOneItCannotInstallInto) {
    struct Case {
        const char* typed;
        std::string refusal;  // empty: accepted
        bool asAnotherUser = false;
    };
    const std::string notPrivate(kTextInstallFolderNotPrivate), isAFile(kTextInstallFolderIsAFile);
    const std::string relative(kTextInstallFolderRelative), setup(kTextSetupFolderInstallDir);
    const Case cases[] = {
        {"", std::string(kTextEmptyInstallDir)},
        {"D:\\", std::string(kTextDriveRootInstallDir)},
        {"D:", std::string(kTextDriveRootInstallDir)},
        {"D:\\x\\..", std::string(kTextDriveRootInstallDir)},
        {"D:\\..\\..", std::string(kTextDriveRootInstallDir)},
        {"C:\\setup\\..", std::string(kTextDriveRootInstallDir)},
        {"D:\\x\\.\\..\\", std::string(kTextDriveRootInstallDir)},
        {"C:\\setup", setup},
        {"c:/setup/", setup},
        {"C:\\tonelqx\\..\\setup", setup},
        {"C:\\setup\\tools", setup},
        {"C:\\setup\\package\\qx", setup},
        {"myapp", relative + "myapp\\"},
        {".\\myapp", relative + ".\\myapp\\"},
        {"..\\myapp\\", relative + "..\\myapp\\"},
        {"D:myapp", relative + "D:myapp\\"},
        {"\\zvnodrive\\qx", relative + "\\zvnodrive\\qx\\"},
        {"\\\\zvserver\\share\\qx", relative + "\\\\zvserver\\share\\qx\\"},
        {"/zvnodrive/qx", relative + "\\zvnodrive\\qx\\"},
        {"Q:\\Apps", std::string(kTextNoSuchDrive) + "Q:"},
        {"D:\\notes.txt", isAFile + "D:\\notes.txt"},
        {"D:\\notes.txt\\App", isAFile + "D:\\notes.txt"},
        {"D:\\Shared\\App", notPrivate + "D:\\Shared (" + std::string(kWhyOthersMayWriteIt) + ")"},
        {"D:\\Linked", notPrivate + "D:\\Linked (" + std::string(kWhyLink) + ")"},
        {"D:\\Locked\\App", std::string(kTextInstallFolderNotWritable) + "D:\\Locked", true},
        {"D:\\Target", ""},
    };
    TempRoot::Write("D:\\notes.txt", "the user's notes");
    zv::win::CreateDirectory("D:\\Shared");
    fs::permissions(TempRoot::Linux("D:\\Shared"), fs::perms::others_write, fs::perm_options::add);
    zv::win::CreateDirectory("D:\\Real");
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\Real"), "D:\\Linked"));
    zv::win::CreateDirectory("D:\\Locked");
    // Another user reaches drive D, and finds D:\Locked root's.
    fs::permissions(root_.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // What stands on the drives: a refused folder changes none of it, and gets no store of the installer's.
    const auto drives = [] {
        std::map<std::string, std::string> tree;
        for (const char* drive : {"C:\\", "D:\\"}) RunTest::Collect(TempRoot::Linux(drive), tree);
        return tree;
    };
    ToPathPage();
    const auto before = drives();
    for (const auto& c : cases) {
        dialogs_.shownBoxes.clear();
        app_->m_pathPage.TypeText(IDC_INSTALL_DIR, c.typed);
        if (c.refusal.empty()) {
            Press(ID_WIZNEXT);
            EXPECT_EQ(Page(), kPageContent);
            EXPECT_EQ(InstallDir, "D:\\Target\\");
            EXPECT_TRUE(dialogs_.shownBoxes.empty());
            continue;
        }
        // The page as it refuses: on the path page still, after one message.
        const auto refused = [&] {
            return Page() == kPagePath && dialogs_.shownBoxes.size() == 1 && dialogs_.shownBoxes[0].text == c.refusal;
        };
        if (c.asAnotherUser) {
            if (geteuid() != 0) continue;  // only root can be another user
            EXPECT_TRUE(RunAsAnotherUser([&] {
                Press(ID_WIZNEXT);
                return refused();
            })) << c.typed;
        } else {
            Press(ID_WIZNEXT);
            EXPECT_TRUE(refused()) << c.typed << ": "
                                   << (dialogs_.shownBoxes.empty() ? "no message" : dialogs_.shownBoxes[0].text);
        }
        EXPECT_EQ(drives(), before) << c.typed;
    }
}

// The store's folder of the runs into a folder (Windows form).
std::string StoreOf(const std::string& folder) {
    const std::string record = RunJournal::RecordPath(folder + "\\");
    return record.substr(0, record.rfind('\\'));
}

// The folder typed with forward slashes, blanks after its name, "." or ".." is taken in the form the machine uses:
// backslashes, no blanks at the end of its name, no "." or ".."; the folder made for the log has that name.
TEST_F(PathPage, NextTakesTheFolderWithBackslashesAndWithoutTrailingBlanks) {
    struct Case {
        const char* typed;
        const char* taken;
        const char* parent;
        const char* made;  // the name in the parent
    };
    const Case cases[] = {
        {"D:/fw/qx", "D:\\fw\\qx\\", "D:\\fw", "qx"},
        {"D:/fw/qx/", "D:\\fw\\qx\\", "D:\\fw", "qx"},
        {"D:\\fw\\qx  ", "D:\\fw\\qx\\", "D:\\fw", "qx"},
        {"D:/fw/qx /", "D:\\fw\\qx\\", "D:\\fw", "qx"},
        {"D:\\Plant Apps\\QX ", "D:\\Plant Apps\\QX\\", "D:\\Plant Apps", "QX"},
        {"D:\\fw\\old\\..\\.\\qx", "D:\\fw\\qx\\", "D:\\fw", "qx"},
        {"D:\\fw\\\\qx", "D:\\fw\\qx\\", "D:\\fw", "qx"},
    };
    ToPathPage();
    for (const auto& c : cases) {
        app_->m_pathPage.TypeText(IDC_INSTALL_DIR, c.typed);
        Press(ID_WIZNEXT);
        ASSERT_EQ(Page(), kPageContent) << c.typed;
        EXPECT_EQ(InstallDir, c.taken) << c.typed;
        EXPECT_EQ(RunTest::Listing(c.parent), std::vector<std::string>{c.made}) << c.typed;
        Press(ID_WIZBACK);
    }
    EXPECT_TRUE(dialogs_.shownBoxes.empty());
}

// Before a new install into a folder that holds anything, Next asks whether to install there anyway, Cancel the
// default, and names the user's files there that the install would write over, at the names of the product's own and
// of the package's, and an install log it did not make, to whose lines it appends its own. Cancel stays on the page
// with nothing made or changed, OK goes on, the user's log as it was. It does not ask for a folder that is new or
// empty, or holds only the install log it made there, nor for the product's own installation, also where the product
// key lost the record of its folder. A copy of the product's folder, installed elsewhere, is the user's, also where
// only the service controller's program names the product's folder.
TEST_F(PathPage, NextAsksBeforeANewInstallIntoAFolderThatHoldsFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // in D:\Tools before the Next
        bool installed;                  // the product is installed in D:\Tools
        bool asks;
        std::vector<std::string> named;  // the user's files that the question names as written over
        bool folderRecordLost = false;   // the product key stands without the record of the product's folder
        // The product is installed in D:\Prod, where its key records its JAVA_HOME, or where only its service
        // controller's program lies.
        enum class Copy { None, JavaHome, ServiceController } copy = Copy::None;
    };
    const Case cases[] = {
        {"new folder", {}, false, false, {}},
        {"a file", {"notes.txt"}, false, true, {}},
        {"a file and a log", {"notes.txt", "installlog.txt"}, false, true, {}},
        {"an empty folder", {"scripts\\"}, false, true, {}},
        {"only the user's install log", {"installlog.txt"}, false, true, {}},
        {"files at the product's names and a log",
         {"uninstall.exe", "shortcut.ini", "config\\plant.cfg", "config\\mine.cfg", "installlog.txt"},
         false,
         true,
         {"config\\plant.cfg", "shortcut.ini", "uninstall.exe"}},
        {"the installed product", {"tonelqx_version.xml", "executable\\app.exe"}, true, false, {}},
        {"the installed product without its folder record",
         {"tonelqx_version.xml", "executable\\app.exe"},
         true,
         false,
         {},
         true},
        {"a copy of the installed product without its folder record",
         {"tonelqx_version.xml", "executable\\app.exe"},
         false,
         true,
         {"executable\\app.exe", "tonelqx_version.xml"},
         true,
         Case::Copy::JavaHome},
        {"a copy of the installed product whose service controller alone names its folder",
         {"tonelqx_version.xml", "executable\\app.exe"},
         false,
         true,
         {"executable\\app.exe", "tonelqx_version.xml"},
         true,
         Case::Copy::ServiceController},
    };
    ASSERT_TRUE(MakeZip(".\\package\\base-5.4.0.zip",
                        {{"manifest.ini", "[general]\r\n"},
                         {"config/plant.cfg", "cfg"},
                         {"executable/app.exe", "app"},
                         {"../Tools/notes.txt", "a name that leaves the folder names nothing in it"}}));
    for (const auto& c : cases) {
        for (const auto& file : c.files) {
            if (file.back() == '\\')
                std::filesystem::create_directories(TempRoot::Linux("D:\\Tools\\" + file));
            else
                TempRoot::Write("D:\\Tools\\" + file, "the user's");
        }
        if (c.installed) RegisterProduct("D:\\Tools\\", "bit=\"64\"");
        if (c.copy != Case::Copy::None) RegisterProduct("D:\\Prod\\", "bit=\"64\"");
        if (c.copy == Case::Copy::JavaHome) {
            const std::string javaHome = "D:\\Prod\\java8";
            zv::win::RegSetValue(zv::win::RootKey::LocalMachine, ProductKey, "JavaHome", zv::win::kRegSz,
                                 javaHome.c_str(), javaHome.size() + 1);
        }
        if (c.copy == Case::Copy::ServiceController) {
            ASSERT_EQ(zv::win::CreateService("ServiceControl", "ServiceControl",
                                             "D:\\Prod\\\\Executable\\ServiceControl.exe", zv::win::kServiceAutoStart),
                      zv::win::kErrorSuccess);
        }
        if (c.folderRecordLost) zv::win::RegDeleteValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory");
        std::map<std::string, std::string> before;
        RunTest::Collect(TempRoot::Linux("D:\\"), before);
        const bool usersLog = std::count(c.files.begin(), c.files.end(), "installlog.txt") != 0;
        std::string question = std::string(kTextFolderHoldsFiles) + "D:\\Tools\\";
        for (size_t i = 0; i < c.named.size(); ++i)
            question += (i ? " " : std::string(kTextFilesWrittenOver)) + c.named[i];
        if (usersLog)
            question += std::string("\n安装将保留以下文件的内容并在其后追加日志, 卸载时将删除它: installlog.txt");
        question += kTextInstallThereAnyway;
        ToPathPage();
        for (const int answer : {zv::ui::IDCANCEL, zv::ui::IDOK}) {
            dialogs_.shownBoxes.clear();
            if (c.asks) dialogs_.AnswerMessageBox(answer);
            app_->m_pathPage.TypeText(IDC_INSTALL_DIR, "D:\\Tools");
            Press(ID_WIZNEXT);
            if (!c.asks) {
                EXPECT_TRUE(dialogs_.shownBoxes.empty()) << c.name;
                EXPECT_EQ(Page(), kPageContent) << c.name;
                break;
            }
            ASSERT_EQ(dialogs_.shownBoxes.size(), 1u) << c.name;
            EXPECT_EQ(dialogs_.shownBoxes[0].text, question) << c.name;
            EXPECT_EQ(dialogs_.shownBoxes[0].type,
                      zv::ui::MB_OKCANCEL | zv::ui::MB_ICONQUESTION | zv::ui::MB_DEFBUTTON2)
                << c.name;
            if (answer == zv::ui::IDCANCEL) {
                EXPECT_EQ(Page(), kPagePath) << c.name;
                std::map<std::string, std::string> after;
                RunTest::Collect(TempRoot::Linux("D:\\"), after);
                EXPECT_EQ(after, before) << c.name;
                EXPECT_FALSE(TempRoot::Exists(StoreOf("D:\\Tools"))) << c.name;
            } else {
                EXPECT_EQ(Page(), kPageContent) << c.name;
                EXPECT_EQ(TempRoot::Read("D:\\Tools\\installlog.txt"), usersLog ? "the user's" : "") << c.name;
            }
        }
        // Back and Next again: only a log the wizard made is its own, and the user's files ask again.
        const bool asksAgain = !c.files.empty() && !c.installed;
        dialogs_.shownBoxes.clear();
        Press(ID_WIZBACK);
        Press(ID_WIZNEXT);
        EXPECT_EQ(Page(), kPageContent) << c.name;
        EXPECT_EQ(dialogs_.shownBoxes.size(), asksAgain ? 1u : 0u) << c.name;
        InstallLog.Close();
        app_.reset();
        std::filesystem::remove_all(TempRoot::Linux("D:\\Tools"));
        helper().DeleteRegTree(ProductKey, zv::win::RootKey::LocalMachine);
        zv::win::DeleteService("ServiceControl");
    }
}

// A log found in the folder keeps its bytes, mode and times on every road that ends the wizard without an install: OK
// in the question and Cancel, also after Back and Next on another folder, or after the content page's Next, before the
// run starts; and so does everything else on the drive.
TEST_F(PathPage, AFoundLogKeepsItsBytesOnEveryRoadThatEndsWithoutAnInstall) {
    enum class Road { Cancel, AnotherFolder, ContentPage };
    const struct {
        const char* name;
        Road road;
    } cases[] = {{"OkThenCancel", Road::Cancel},
                 {"OkBackAnotherFolderThenCancel", Road::AnotherFolder},
                 {"OkContentPageThenCancelBeforeTheRun", Road::ContentPage}};
    AddPackage("package", "base-5.4.0.zip", "server=服务端\\基础||基础服务||2\r\n");
    const auto drive = [] {
        std::map<std::string, std::string> tree;
        RunTest::Collect(TempRoot::Linux("D:\\"), tree, RunTest::Detail::Whole);
        return tree;
    };
    for (const auto& c : cases) {
        TempRoot::Write("D:\\Tools\\notes.txt", "the user's notes");
        TempRoot::Write("D:\\Tools\\installlog.txt", "the user's own log\r\n");
        const auto before = drive();
        ToPathPage();
        dialogs_.AnswerMessageBox(zv::ui::IDOK);
        app_->m_pathPage.TypeText(IDC_INSTALL_DIR, "D:\\Tools");
        Press(ID_WIZNEXT);
        ASSERT_EQ(Page(), kPageContent) << c.name;
        ASSERT_EQ(dialogs_.shownBoxes.size(), 1u) << c.name;
        if (c.road == Road::AnotherFolder) {
            Press(ID_WIZBACK);
            app_->m_pathPage.TypeText(IDC_INSTALL_DIR, "D:\\Other");
            Press(ID_WIZNEXT);
            ASSERT_EQ(Page(), kPageContent) << c.name;
        } else if (c.road == Road::ContentPage) {
            Press(ID_WIZNEXT);
            ASSERT_EQ(Page(), kPageProgress) << c.name;
        }
        Press(zv::ui::ID_CANCEL);
        ASSERT_TRUE(app_->Sheet().IsEnded()) << c.name;
        app_.reset();
        InstallLog.Close();
        EXPECT_EQ(RunTest::Differences(before, drive()), "") << c.name;
        std::filesystem::remove_all(TempRoot::Linux("D:\\Tools"));
        dialogs_.shownBoxes.clear();
    }
}

// A product installed into a folder whose path passes the 127 bytes that "Directory" was once read into is known as
// installed at the next start: uninstall is offered, and a new install shows its folder, locked.
TEST_F(PathPage, AnInstalledFolderWithALongPathIsKnownAtTheNextStart) {
    std::string parent = "D:\\";
    for (int i = 0; i < 50; ++i) parent += "长";
    const std::string folder = parent + "\\工厂应用\\";
    zv::win::CreateDirectory(parent);
    RegisterProduct(folder, "bit=\"64\"");
    zv::win::CreateDirectory(".\\package");
    Start();
    ASSERT_NE(app_->m_modePage.GetDlgItem(IDC_MODE_UNINSTALL), nullptr);
    EXPECT_TRUE(app_->m_modePage.GetDlgItem(IDC_MODE_INSTALL)->checked);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Folder(), folder);
    EXPECT_FALSE(app_->m_pathPage.GetDlgItem(IDC_INSTALL_DIR)->enabled);
}

TEST_F(PathPage, AnInstalledFolderIsShownLockedAndAnUpgradeAppendsToTheLog) {
    RegisterProduct("D:\\Prod\\", "bit=\"64\"");
    zv::win::testing::TempRoot::Write("D:\\Prod\\installlog.txt", "old\r\n");
    zv::win::CreateDirectory(".\\package");
    zv::win::CreateDirectory(".\\patch");
    Start();
    app_->m_modePage.ClickControl(IDC_MODE_INSTALL);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Folder(), "D:\\Prod\\");
    EXPECT_FALSE(app_->m_pathPage.GetDlgItem(IDC_INSTALL_DIR)->enabled);
    Press(ID_WIZNEXT);  // the log keeps its lines: a new install's run appends to them too
    InstallLog.Close();
    EXPECT_EQ(zv::win::testing::TempRoot::Read("D:\\Prod\\installlog.txt"), "old\r\n");
    Press(ID_WIZBACK);
    Press(ID_WIZBACK);
    app_->m_modePage.ClickControl(IDC_MODE_UPGRADE);
    Press(ID_WIZNEXT);
    EXPECT_EQ(app_->m_modePage.m_bModeChanged, 1);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPageUpdate);
    EXPECT_EQ(app_->m_modePage.m_bModeChanged, 0);
    InstallLog.Close();
    EXPECT_EQ(zv::win::testing::TempRoot::Read("D:\\Prod\\installlog.txt"), "old\r\n");
}

TEST_F(PathPage, WhatTheNextMadeForTheLogGoesWhenTheWizardLeavesTheFolderWithoutARun) {
    struct Case {
        const char* name;
        const char* typed;  // the folder of the first Next
        const char* top;    // the top level of it that the page makes, or the user's own folder
        bool usersFolder;   // the user had it, empty
        bool usersFile;     // the user puts a file into it after the Next
        bool cancel;        // Cancel, or Back and Next on another folder
    };
    const Case cases[] = {
        {"BackToAnotherFolder", "D:\\First", "D:\\First", false, false, false},
        {"Cancel", "D:\\First", "D:\\First", false, false, true},
        {"TwoLevelsMade", "D:\\New\\Deep", "D:\\New", false, false, false},
        {"TheUsersEmptyFolderStays", "D:\\Mine", "D:\\Mine", true, false, false},
        {"AFolderWithTheUsersFileStays", "D:\\First", "D:\\First", false, true, true},
    };
    for (const auto& c : cases) {
        const std::string log = std::string(c.typed) + "\\installlog.txt";
        if (c.usersFolder) zv::win::CreateDirectory(c.top);
        ToPathPage();
        app_->m_pathPage.TypeText(IDC_INSTALL_DIR, c.typed);
        Press(ID_WIZNEXT);
        ASSERT_EQ(Page(), kPageContent) << c.name;
        ASSERT_TRUE(TempRoot::Exists(log)) << c.name;
        if (c.usersFile) TempRoot::Write(std::string(c.typed) + "\\mine.txt", "mine");
        if (c.cancel) {
            Press(zv::ui::ID_CANCEL);
            ASSERT_TRUE(app_->Sheet().IsEnded()) << c.name;
            app_.reset();
        } else {
            Press(ID_WIZBACK);
            app_->m_pathPage.TypeText(IDC_INSTALL_DIR, "D:\\Second");
            Press(ID_WIZNEXT);
            ASSERT_EQ(Page(), kPageContent) << c.name;
            EXPECT_TRUE(TempRoot::Exists("D:\\Second\\installlog.txt")) << c.name;
        }
        EXPECT_EQ(TempRoot::Exists(c.top), c.usersFolder || c.usersFile) << c.name;
        EXPECT_FALSE(TempRoot::Exists(log)) << c.name;
        EXPECT_FALSE(TempRoot::Exists(StoreOf(c.typed))) << c.name;
        // Nothing else was in the stores' folder, which the Next made: it goes with the wizard too.
        if (c.cancel) {
            EXPECT_FALSE(TempRoot::Exists("C:\\ProgramData\\Quillset")) << c.name;
        }
        // The folder is let go for good: a Next takes it again at once.
        if (app_)
            Press(ID_WIZBACK);
        else
            ToPathPage();
        app_->m_pathPage.TypeText(IDC_INSTALL_DIR, c.typed);
        Press(ID_WIZNEXT);
        EXPECT_EQ(Page(), kPageContent) << c.name;
        app_.reset();
        EXPECT_FALSE(TempRoot::Exists("D:\\Second")) << c.name;
        std::filesystem::remove_all(TempRoot::Linux(c.top));
    }
}

// An installed product's folder is taken as it was recorded, but a drive's root is no install folder however it is
// spelled: the page shows the folder, locked, and refuses it with nothing made.
TEST_F(PathPage, AnInstalledFolderAtADriveRootSpelledWithDotsIsRefused) {
    RegisterProduct("D:\\x\\..\\", "bit=\"64\"");
    std::map<std::string, std::string> before;
    RunTest::Collect(TempRoot::Linux("D:\\"), before);
    ToPathPage();
    EXPECT_EQ(Folder(), "D:\\x\\..\\");
    EXPECT_FALSE(app_->m_pathPage.GetDlgItem(IDC_INSTALL_DIR)->enabled);
    Press(ID_WIZNEXT);
    EXPECT_EQ(Page(), kPagePath);
    ASSERT_EQ(dialogs_.shownBoxes.size(), 1u);
    EXPECT_EQ(dialogs_.shownBoxes[0].text, kTextDriveRootInstallDir);
    std::map<std::string, std::string> after;
    RunTest::Collect(TempRoot::Linux("D:\\"), after);
    EXPECT_EQ(after, before);
}

// A wizard ended at any point of the path page's Next into a new folder, on the content page after it, or once the run
// it handed the folder to had written its line: the install log it made there is the product's, and the next wizard
// asks nothing about the folder, which holds nothing else, nor, once that wizard's run appended to the log, does the
// one after it; also on a volume that makes no file without a name, where the wizard was ended between recording the
// log as about to be made and recording its identity.
TEST_F(PathPage, TheLogOfAnEndedWizardIsNotAskedAbout) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "files without a name" : "no files without a name");
        zv::win::RefuseUnnamedFilesForTesting(!unnamed);
        EndTheWizardAtEveryPointOfItsNext();
        zv::win::RefuseUnnamedFilesForTesting(false);
    }
}

void PathPage::EndTheWizardAtEveryPointOfItsNext() {
    const std::string folder = "D:\\Tools\\";
    const auto anew = [&] {
        app_.reset();
        fs::remove_all(TempRoot::Linux(folder));
        fs::remove_all(TempRoot::Linux("C:\\ProgramData"));
    };
    const auto ended = [&](bool runBegun, uint64_t stop) {
        return RunInChild(
            [&] {
                ToPathPage();
                app_->m_pathPage.TypeText(IDC_INSTALL_DIR, folder);
                Press(ID_WIZNEXT);
                if (runBegun) {
                    RunJournal& journal = RunJournal::Instance();
                    if (journal.Start(folder) != RunJournal::Started::Ready || !journal.Begin(ProductKey)) return 1;
                    WriteLogLine(kLogInfo, "a line of the run");
                }
                InstallLog.Close();
                return Page() == kPageContent ? 0 : 1;
            },
            stop);
    };
    anew();
    const ChildEnd whole = ended(false, 0);
    ASSERT_EQ(whole.code, 0);
    ASSERT_GT(whole.changes, 0u);
    struct Round {
        std::string name;
        bool runBegun;
        uint64_t stop;
    };
    std::vector<Round> rounds = {{"on the content page", false, 0}, {"once the run wrote its line", true, 0}};
    for (uint64_t stop = 1; stop <= whole.changes; ++stop)
        rounds.push_back({"before change " + std::to_string(stop) + " of the Next", false, stop});
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        anew();
        const ChildEnd end = ended(round.runBegun, round.stop);
        ASSERT_EQ(end.ended, round.stop != 0);
        if (round.stop == 0) {
            ASSERT_EQ(end.code, 0);
            ASSERT_TRUE(TempRoot::Exists(folder + "installlog.txt"));
        }
        // The next wizard asks nothing, and its run appends to the log; the one after it asks nothing either.
        for (const bool run : {true, false}) {
            dialogs_.shownBoxes.clear();
            ToPathPage();
            app_->m_pathPage.TypeText(IDC_INSTALL_DIR, folder);
            Press(ID_WIZNEXT);
            EXPECT_EQ(Page(), kPageContent);
            EXPECT_TRUE(dialogs_.shownBoxes.empty()) << dialogs_.shownBoxes.front().text;
            if (run) {
                RunJournal& journal = RunJournal::Instance();
                ASSERT_EQ(journal.Start(folder), RunJournal::Started::Ready);
                ASSERT_TRUE(journal.Begin(ProductKey));
                WriteLogLine(kLogInfo, "a line of the next run");
                journal.End(false);
                journal.Finish();
            }
            Press(zv::ui::ID_CANCEL);
            app_.reset();
        }
        EXPECT_NE(TempRoot::Read(folder + "installlog.txt").find("a line of the next run"), std::string::npos);
    }
}

class PathPageAfterAnUninstall : public RunTest, public WizardDriver {};

// The install log that an uninstall left in the folder is the product's, as the store's record of the log the installer
// made there says, not by its name: installing into the folder again, in a new installer, the question before an
// install beside the user's data names no file, and OK then Cancel leaves the log as it was.
TEST_F(PathPageAfterAnUninstall, TheQuestionNamesNotTheLogTheUninstallLeft) {
    ProductPackages();
    PlanProduct();
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);
    // On a machine without PATH the uninstall says so in the log once it has removed the product's files.
    zv::win::RegDeleteValue(zv::win::RootKey::LocalMachine, kEnvironmentKey, "PATH");
    const std::string installer = zv::win::ProgramPath();
    zv::win::SetProgramPathForTesting("D:\\P\\uninstall.exe");
    const ChildEnd uninstalled = RunInChild([this] {
        RunAsTheWizard(kModeUninstall);
        return 0;
    });
    ASSERT_FALSE(uninstalled.ended);
    InstallLog.Close();
    ASSERT_NE(Read("D:\\P\\installlog.txt"), "") << "the uninstall's lines";
    std::map<std::string, std::string> before, after;
    Collect(TempRoot::Linux("D:\\P"), before, Detail::Whole);

    zv::win::SetProgramPathForTesting(installer);
    Start();
    Press(ID_WIZNEXT);
    ASSERT_EQ(Page(), kPagePath);
    dialogs_.AnswerMessageBox(zv::ui::IDOK);
    app_->m_pathPage.TypeText(IDC_INSTALL_DIR, "D:\\P");
    Press(ID_WIZNEXT);
    ASSERT_EQ(Page(), kPageContent);
    std::vector<std::string> shown;
    for (const auto& box : dialogs_.shownBoxes) shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{std::string(kTextFolderHoldsFiles) + "D:\\P\\" +
                                              std::string(kTextInstallThereAnyway)})
        << "the user's data alone";
    Press(zv::ui::ID_CANCEL);
    app_.reset();
    InstallLog.Close();
    Collect(TempRoot::Linux("D:\\P"), after, Detail::Whole);
    EXPECT_EQ(Differences(before, after), "");
}

// What a new install whose installer was ended made in the folder is the product's, which the next run takes back
// before it begins: the question before installing there again names none of it, only what stood there before (the
// user's data, and their file at a package's name), and Cancel leaves the folder as it was.
TEST_F(PathPageAfterAnUninstall, TheQuestionNamesNothingThatAnEndedInstallMade) {
    ProductPackages();
    PlanProduct();
    {
        HeldRun run(content_, "status " + std::string(IDS_CREATING_SHORTCUTS));
        ASSERT_TRUE(run.Stopped());
        ASSERT_TRUE(run.Kill());
    }
    ASSERT_TRUE(Exists("D:\\P\\uninstall.exe")) << "the run copied the packages and the uninstaller";
    ASSERT_FALSE(IsProductInstallFolder("D:\\P\\")) << "and was ended before it registered the folder";
    std::map<std::string, std::string> before, after;
    Collect(TempRoot::Linux("D:\\P"), before, Detail::Whole);

    Start();
    Press(ID_WIZNEXT);
    ASSERT_EQ(Page(), kPagePath);
    dialogs_.AnswerMessageBox(zv::ui::IDCANCEL);
    app_->m_pathPage.TypeText(IDC_INSTALL_DIR, "D:\\P");
    Press(ID_WIZNEXT);
    ASSERT_EQ(dialogs_.shownBoxes.size(), 1u);
    EXPECT_EQ(dialogs_.shownBoxes[0].text, std::string(kTextFolderHoldsFiles) + "D:\\P\\" +
                                               std::string(kTextFilesWrittenOver) + "executable\\setup.exe" +
                                               std::string(kTextInstallThereAnyway));
    Press(zv::ui::ID_CANCEL);
    app_.reset();
    InstallLog.Close();
    Collect(TempRoot::Linux("D:\\P"), after, Detail::Whole);
    EXPECT_EQ(Differences(before, after), "");
}

TEST_F(PathPage, AnUpgradeWithOnlyTheUninstallEntryTakesTheUninstallersFolder) {
    zv::win::RegCreateKey(zv::win::RootKey::LocalMachine, kUninstallKey);
    const std::string command = "D:\\Prod\\uninstall.exe";
    zv::win::RegSetValue(zv::win::RootKey::LocalMachine, kUninstallKey, "UninstallString", zv::win::kRegSz,
                         command.c_str(), command.size() + 1);
    zv::win::CreateDirectory(".\\patch");
    ToPathPage();
    EXPECT_EQ(InstallMode, kModeUpgrade);
    EXPECT_EQ(Folder(), "D:\\Prod\\");
    EXPECT_FALSE(app_->m_pathPage.GetDlgItem(IDC_BROWSE)->enabled);
}

}  // namespace
