/*
 * Checks the links an install makes and the uninstall takes away, with shortcut.ini as the thread
 * between them: CreateShortcuts writes there what it made, and RemoveShortcuts reads it to learn
 * what may go. Tests either run both in turn or write the record by hand to see what the uninstall
 * does with entries it must not follow. The record is compared byte for byte, so its order and
 * trailing commas count.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer_fixture.h"
#include "quillset/file_thread.h"
#include "zv/win/codepage.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::testing::TempRoot;

// Both programs exist before a test starts, because a link to a missing target is not made. The
// tests name bin\missing.exe when they want that case.
class ShortcutTest : public InstallerTest {
protected:
    ShortcutTest() {
        helper().GetDesktopDir(desktop_);
        helper().GetProgramsDir(programs_);
        TempRoot::Write("D:\\P\\bin\\app.exe", "x");
        TempRoot::Write("D:\\P\\bin\\tool.exe", "x");
        helper().WriteRegValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory", InstallDir.c_str(), -1,
                               zv::win::kRegSz);
    }
    // The bytes come in code page 936; tests with Chinese names turn them to UTF-8 before
    // comparing. The double backslash is InstallDir's own followed by that of "\shortcut.ini".
    std::string Record() { return TempRoot::Read("D:\\P\\\\shortcut.ini"); }
    // The bytes of a link of the product, as an install makes it.
    static std::string ProductLink() { return zv::win::ShortcutText({"D:\\P\\bin\\app.exe"}); }

    CFileThread worker_;
    std::string desktop_, programs_;
};

TEST_F(ShortcutTest, LinksAreMadeAndRecorded) {
    // An entry holds the folder, the link's name, the target, its arguments and the icon; target
    // and icon are relative to the install folder.
    ShortcutEntrySet desktop{{"", "Tonel-QX.lnk", "bin\\app.exe", "-x", ""},
                             {"", "Gone.lnk", "bin\\missing.exe", "", ""}};
    ShortcutEntrySet startMenu{{"Tonel-QX\\Tools", "Tool.lnk", "bin\\tool.exe", "", "bin\\tool.exe"},
                               {"Tonel-QX\\Tools", "App.lnk", "bin\\app.exe", "", ""},
                               {"Tonel-QX\\Docs", "Doc.lnk", "bin\\missing.exe", "", ""}};
    EXPECT_EQ(worker_.CreateShortcuts(&desktop, &startMenu), 0);

    auto link = zv::win::LoadShortcut(desktop_ + "\\Tonel-QX.lnk");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, "D:\\P\\bin\\app.exe");
    EXPECT_EQ(link->workingFolder, "D:\\P\\bin");
    EXPECT_EQ(link->arguments, "-x");
    EXPECT_EQ(link->iconPath, "");
    EXPECT_EQ(zv::win::LoadShortcut(programs_ + "\\Tonel-QX\\Tools\\Tool.lnk")->iconPath, "D:\\P\\bin\\tool.exe");
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\Tonel-QX\\Docs")) << "folders are made even for a missing target";
    // Names are sorted, so App.lnk precedes Tool.lnk although it was listed second. Links with a
    // missing target are left out, and so is the Docs folder, which got no link. Its parent
    // Tonel-QX is not recorded either, as no link lies directly in it.
    EXPECT_EQ(Record(), "[general]\r\nDeskTop=" + desktop_ + "\\Tonel-QX.lnk,\r\nStartMenu=" + programs_ +
                            "\\Tonel-QX\\Tools,\r\nStartMenuLinks=" + programs_ + "\\Tonel-QX\\Tools\\App.lnk," +
                            programs_ + "\\Tonel-QX\\Tools\\Tool.lnk,\r\n");

    EXPECT_GT(worker_.RemoveShortcuts(), 0);
    EXPECT_FALSE(TempRoot::Exists(desktop_ + "\\Tonel-QX.lnk"));
    EXPECT_FALSE(TempRoot::Exists(programs_ + "\\Tonel-QX\\Tools"));
    // Docs stays because the record does not name it.
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\Tonel-QX\\Docs"));
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\shortcut.ini"));
    // The first removal deleted the record, and without one the result is -1.
    EXPECT_EQ(worker_.RemoveShortcuts(), -1);
}

// The brand takes the place of the first level and leaves the rest: Tonel-QX\Tools becomes
// TonelQX5.4\Tools, and Single becomes TonelQX5.4. The two entries thus end up in one tree, and
// both of its folders are recorded since each got a link.
TEST_F(ShortcutTest, TheBrandNamesTheFirstStartMenuLevel) {
    theProductConfig.NameEngVersion = "TonelQX5.4";
    ShortcutEntrySet desktop;
    ShortcutEntrySet startMenu{{"Tonel-QX\\Tools", "Tool.lnk", "bin\\tool.exe", "", ""},
                               {"Single", "App.lnk", "bin\\app.exe", "", ""}};
    EXPECT_EQ(worker_.CreateShortcuts(&desktop, &startMenu), 0);
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\TonelQX5.4\\Tools\\Tool.lnk"));
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\TonelQX5.4\\App.lnk"));
    EXPECT_EQ(Record(), "[general]\r\nDeskTop=\r\nStartMenu=" + programs_ + "\\TonelQX5.4," + programs_ +
                            "\\TonelQX5.4\\Tools,\r\nStartMenuLinks=" + programs_ + "\\TonelQX5.4\\App.lnk," +
                            programs_ + "\\TonelQX5.4\\Tools\\Tool.lnk,\r\n");
}

// The two orders differ for these characters: in code page 936 啊 is B0 A1 and 一 is D2 BB, so 啊
// comes first, while in Unicode 一 (4E00) stands before 啊 (554A).
TEST_F(ShortcutTest, TheRecordListsPathsInTheCodePageOrder) {
    ShortcutEntrySet desktop{{"", "一.lnk", "bin\\app.exe", "", ""}, {"", "啊.lnk", "bin\\app.exe", "", ""}};
    ShortcutEntrySet startMenu{{"一", "A.lnk", "bin\\app.exe", "", ""}, {"啊", "A.lnk", "bin\\app.exe", "", ""}};
    EXPECT_EQ(worker_.CreateShortcuts(&desktop, &startMenu), 0);
    EXPECT_EQ(zv::win::Cp936ToUtf8(Record()), "[general]\r\nDeskTop=" + desktop_ + "\\啊.lnk," + desktop_ +
                                                  "\\一.lnk,\r\nStartMenu=" + programs_ + "\\啊," + programs_ +
                                                  "\\一,\r\nStartMenuLinks=" + programs_ + "\\啊\\A.lnk," + programs_ +
                                                  "\\一\\A.lnk,\r\n");
}

// An empty set is a valid wish for no links and leaves a record with three empty lists; a null
// pointer is an error on either side.
TEST_F(ShortcutTest, NoLinksStillLeaveARecordAndMissingSetsFail) {
    ShortcutEntrySet none;
    EXPECT_EQ(worker_.CreateShortcuts(&none, &none), 0);
    EXPECT_EQ(Record(), "[general]\r\nDeskTop=\r\nStartMenu=\r\nStartMenuLinks=\r\n");
    EXPECT_EQ(worker_.CreateShortcuts(nullptr, &none), -1);
    EXPECT_EQ(worker_.CreateShortcuts(&none, nullptr), -1);
}

TEST_F(ShortcutTest, LinksGoOnlyWhereTheyBelongAndPointOnlyIntoTheInstallFolder) {
    // The target exists, so its link is refused for lying outside the install folder and not for
    // being missing.
    TempRoot::Write("D:\\outside.exe", "x");
    ShortcutEntrySet desktop{{"", "..\\..\\escape.lnk", "bin\\app.exe", "", ""},
                             {"", "Out.lnk", "..\\outside.exe", "", ""},
                             {"", "Icon.lnk", "bin\\app.exe", "", "..\\..\\x.ico"}};
    ShortcutEntrySet startMenu{{"..\\..", "Up.lnk", "bin\\app.exe", "", ""}, {"", "Top.lnk", "bin\\app.exe", "", ""}};
    EXPECT_EQ(worker_.CreateShortcuts(&desktop, &startMenu), 0);
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\Top.lnk")) << "a link without folder goes into Programs";
    EXPECT_EQ(Record(), "[general]\r\nDeskTop=\r\nStartMenu=\r\nStartMenuLinks=" + programs_ + "\\Top.lnk,\r\n")
        << "the Programs folder itself is never recorded";
    size_t links = 0;
    // The whole root is searched, so a link that landed in some unexpected folder would be counted
    // too. Top.lnk is the one that remains.
    for (auto& e : std::filesystem::recursive_directory_iterator(root_.path()))
        if (e.path().extension() == ".lnk") ++links;
    EXPECT_EQ(links, 1u);
    // The lines follow the sorted sets and not the lists above: escape.lnk, Icon.lnk, Out.lnk,
    // then the Start menu.
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextLinkOutsideFolder) + desktop_ + "\\..\\..\\escape.lnk") +
                              ErrorLine(std::string(kTextPathOutsideInstallDir) + "D:\\P\\..\\..\\x.ico") +
                              ErrorLine(std::string(kTextPathOutsideInstallDir) + "D:\\P\\..\\outside.exe") +
                              ErrorLine(std::string(kTextLinkOutsideFolder) + programs_ + "\\..\\Up.lnk"));
}

TEST_F(ShortcutTest, TheUninstallDeletesOnlyLinksAndMenuFoldersItMayOwn) {
    TempRoot::Write("D:\\data\\precious.txt", "x");
    TempRoot::Write(desktop_ + "\\mine.lnk", ProductLink());
    TempRoot::Write(programs_ + "\\Tonel\\a.lnk", ProductLink());
    // Good and bad entries are mixed: a file that is not on the desktop, an empty name between two
    // commas, a folder outside the Start menu and the Programs folder itself. Those are passed
    // over, and the entries after them are still handled: mine.lnk and the folder Tonel go.
    TempRoot::Write("D:\\P\\\\shortcut.ini", "[general]\r\nDeskTop=D:\\data\\precious.txt,," + desktop_ +
                                                 "\\mine.lnk,\r\n"
                                                 "StartMenu=D:\\data," +
                                                 programs_ + "," + programs_ + "\\Tonel,\r\n");
    worker_.RemoveShortcuts();
    EXPECT_TRUE(TempRoot::Exists("D:\\data\\precious.txt"));
    EXPECT_FALSE(TempRoot::Exists(desktop_ + "\\mine.lnk"));
    EXPECT_FALSE(TempRoot::Exists(programs_ + "\\Tonel"));
    EXPECT_TRUE(TempRoot::Exists(programs_));
}

// The user's own Start-menu folder and their file at a link's name stay theirs: the install puts its link into their
// folder but records only what it made, writes over no file of theirs (the log says which link it left out), and the
// uninstall takes its links and the folder it made, and nothing else.
TEST_F(ShortcutTest, WhatTheUserHadAtTheLinksPlacesStaysTheirs) {
    // Writing this file also makes the folder Tonel-QX before the install does, which is what
    // makes it the user's.
    TempRoot::Write(programs_ + "\\Tonel-QX\\我的工具", "my tool");
    TempRoot::Write(desktop_ + "\\应用程序", "my notes");
    TempRoot::Write(desktop_ + "\\Again.lnk", ProductLink());  // an earlier install's link is the product's
    ShortcutEntrySet desktop{{"", "应用程序", "bin\\app.exe", "", ""},
                             {"", "App.lnk", "bin\\app.exe", "", ""},
                             {"", "Again.lnk", "bin\\app.exe", "", ""}};
    ShortcutEntrySet startMenu{{"Tonel-QX", "App.lnk", "bin\\app.exe", "", ""},
                               {"Tonel-QX\\Tools", "Tool.lnk", "bin\\tool.exe", "", ""}};
    EXPECT_EQ(worker_.CreateShortcuts(&desktop, &startMenu), 0);
    EXPECT_EQ(TempRoot::Read(desktop_ + "\\应用程序"), "my notes");
    EXPECT_EQ(TempRoot::Read(desktop_ + "\\Again.lnk"), ProductLink());
    EXPECT_TRUE(zv::win::LoadShortcut(programs_ + "\\Tonel-QX\\App.lnk"));
    // Tonel-QX\App.lnk is recorded as a link while its folder is missing from StartMenu. That lets
    // the uninstall take the link and leave the folder, whereas Tools, made by the install, is
    // named and goes. Again.lnk was written over and counts as the product's.
    EXPECT_EQ(zv::win::Cp936ToUtf8(Record()),
              "[general]\r\nDeskTop=" + desktop_ + "\\Again.lnk," + desktop_ + "\\App.lnk,\r\nStartMenu=" + programs_ +
                  "\\Tonel-QX\\Tools,\r\nStartMenuLinks=" + programs_ + "\\Tonel-QX\\App.lnk," + programs_ +
                  "\\Tonel-QX\\Tools\\Tool.lnk,\r\n");
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextLinkNameTaken) + desktop_ + "\\应用程序"));

    EXPECT_GT(worker_.RemoveShortcuts(), 0);
    EXPECT_EQ(TempRoot::Read(desktop_ + "\\应用程序"), "my notes");
    EXPECT_EQ(TempRoot::Read(programs_ + "\\Tonel-QX\\我的工具"), "my tool");
    for (const std::string& gone : {desktop_ + "\\App.lnk", desktop_ + "\\Again.lnk", programs_ + "\\Tonel-QX\\App.lnk",
                                    programs_ + "\\Tonel-QX\\Tools"})
        EXPECT_FALSE(TempRoot::Exists(gone)) << gone;
}

// What the record names goes only while it is the product's: a file of the user's at a recorded link's name, one they
// put into a Start-menu folder the install made, and, where an earlier installer's record names the folders its links
// went into, every file in them but the product's links, and the folders with them, stay.
TEST_F(ShortcutTest, TheUninstallTakesFromTheRecordOnlyWhatIsTheProducts) {
    struct Case {
        const char* name;
        bool earlierRecord;  // the record names the folders, not the links in them
    };
    for (const Case& c : {Case{"ThisInstallersRecord", false}, Case{"AnEarlierInstallersRecord", true}}) {
        TempRoot::Write(desktop_ + "\\App.lnk", "the user's own file");
        TempRoot::Write(desktop_ + "\\Tool.lnk", ProductLink());
        TempRoot::Write(programs_ + "\\Tonel-QX\\App.lnk", ProductLink());
        TempRoot::Write(programs_ + "\\Tonel-QX\\我的工具", "my tool");
        // A real shortcut, but its target lies outside the install folder, so it is the user's and
        // stays, even in a folder that the record names.
        TempRoot::Write(programs_ + "\\Tonel-QX\\Mine.lnk", zv::win::ShortcutText({"C:\\Tools\\mine.exe"}));
        // Plant holds nothing but the product's link, so the folder itself must go; Tonel-QX keeps
        // the user's two files and has to stay.
        TempRoot::Write(programs_ + "\\Plant\\App.lnk", ProductLink());
        // Without the StartMenuLinks key the uninstall has to tell from the links themselves which
        // ones in the recorded folders are the product's. Both forms of the record must lead to
        // the same result.
        const std::string menuLinks = c.earlierRecord ? ""
                                                      : "StartMenuLinks=" + programs_ + "\\Plant\\App.lnk," +
                                                            programs_ + "\\Tonel-QX\\App.lnk,\r\n";
        TempRoot::Write("D:\\P\\\\shortcut.ini", "[general]\r\nDeskTop=" + desktop_ + "\\App.lnk," + desktop_ +
                                                     "\\Tool.lnk,\r\nStartMenu=" + programs_ + "\\Plant," + programs_ +
                                                     "\\Tonel-QX,\r\n" + menuLinks);
        worker_.RemoveShortcuts();
        EXPECT_EQ(TempRoot::Read(desktop_ + "\\App.lnk"), "the user's own file") << c.name;
        EXPECT_EQ(TempRoot::Read(programs_ + "\\Tonel-QX\\我的工具"), "my tool") << c.name;
        EXPECT_TRUE(TempRoot::Exists(programs_ + "\\Tonel-QX\\Mine.lnk")) << c.name;
        for (const std::string& gone :
             {desktop_ + "\\Tool.lnk", programs_ + "\\Tonel-QX\\App.lnk", programs_ + "\\Plant"})
            EXPECT_FALSE(TempRoot::Exists(gone)) << c.name << " " << gone;
        // The desktop file has a recorded name but not the content of a product link, so it is
        // left and the log says so. The line is searched for, and other lines may stand beside it.
        EXPECT_NE(LogBytes().find(ErrorLine(std::string(kTextNotAProductLink) + desktop_ + "\\App.lnk")),
                  std::string::npos)
            << c.name;
        // The user's files keep this folder standing after the first case; it is removed so that
        // the second starts without it.
        std::filesystem::remove_all(TempRoot::Linux(programs_ + "\\Tonel-QX"));
        InstallLog.Open(InstallDir + "installlog.txt", true);
    }
}

}  // namespace
