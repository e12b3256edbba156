#include <gtest/gtest.h>

#include <filesystem>

#include "installer_fixture.h"
#include "quillset/file_thread.h"
#include "zv/win/codepage.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::testing::TempRoot;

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
    std::string Record() { return TempRoot::Read("D:\\P\\\\shortcut.ini"); }

    CFileThread worker_;
    std::string desktop_, programs_;
};

TEST_F(ShortcutTest, LinksAreMadeAndRecorded) {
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
    EXPECT_EQ(Record(), "[general]\r\nDeskTop=" + desktop_ + "\\Tonel-QX.lnk,\r\nStartMenu=" + programs_ +
                            "\\Tonel-QX\\Tools,\r\n");

    EXPECT_GT(worker_.RemoveShortcuts(), 0);
    EXPECT_FALSE(TempRoot::Exists(desktop_ + "\\Tonel-QX.lnk"));
    EXPECT_FALSE(TempRoot::Exists(programs_ + "\\Tonel-QX\\Tools"));
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\Tonel-QX\\Docs"));
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\shortcut.ini"));
    EXPECT_EQ(worker_.RemoveShortcuts(), -1);
}

TEST_F(ShortcutTest, TheBrandNamesTheFirstStartMenuLevel) {
    theProductConfig.NameEngVersion = "TonelQX5.4";
    ShortcutEntrySet desktop;
    ShortcutEntrySet startMenu{{"Tonel-QX\\Tools", "Tool.lnk", "bin\\tool.exe", "", ""},
                               {"Single", "App.lnk", "bin\\app.exe", "", ""}};
    EXPECT_EQ(worker_.CreateShortcuts(&desktop, &startMenu), 0);
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\TonelQX5.4\\Tools\\Tool.lnk"));
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\TonelQX5.4\\App.lnk"));
    EXPECT_EQ(Record(), "[general]\r\nDeskTop=\r\nStartMenu=" + programs_ + "\\TonelQX5.4," + programs_ +
                            "\\TonelQX5.4\\Tools,\r\n");
}

TEST_F(ShortcutTest, TheRecordListsPathsInTheCodePageOrder) {
    ShortcutEntrySet desktop{{"", "一.lnk", "bin\\app.exe", "", ""}, {"", "啊.lnk", "bin\\app.exe", "", ""}};
    ShortcutEntrySet startMenu{{"一", "A.lnk", "bin\\app.exe", "", ""}, {"啊", "A.lnk", "bin\\app.exe", "", ""}};
    EXPECT_EQ(worker_.CreateShortcuts(&desktop, &startMenu), 0);
    EXPECT_EQ(zv::win::Cp936ToUtf8(Record()), "[general]\r\nDeskTop=" + desktop_ + "\\啊.lnk," + desktop_ +
                                                  "\\一.lnk,\r\nStartMenu=" + programs_ + "\\啊," + programs_ +
                                                  "\\一,\r\n");
}

TEST_F(ShortcutTest, NoLinksStillLeaveARecordAndMissingSetsFail) {
    ShortcutEntrySet none;
    EXPECT_EQ(worker_.CreateShortcuts(&none, &none), 0);
    EXPECT_EQ(Record(), "[general]\r\nDeskTop=\r\nStartMenu=\r\n");
    EXPECT_EQ(worker_.CreateShortcuts(nullptr, &none), -1);
    EXPECT_EQ(worker_.CreateShortcuts(&none, nullptr), -1);
}

TEST_F(ShortcutTest, LinksGoOnlyWhereTheyBelongAndPointOnlyIntoTheInstallFolder) {
    TempRoot::Write("D:\\outside.exe", "x");
    ShortcutEntrySet desktop{{"", "..\\..\\escape.lnk", "bin\\app.exe", "", ""},
                             {"", "Out.lnk", "..\\outside.exe", "", ""},
                             {"", "Icon.lnk", "bin\\app.exe", "", "..\\..\\x.ico"}};
    ShortcutEntrySet startMenu{{"..\\..", "Up.lnk", "bin\\app.exe", "", ""}, {"", "Top.lnk", "bin\\app.exe", "", ""}};
    EXPECT_EQ(worker_.CreateShortcuts(&desktop, &startMenu), 0);
    EXPECT_TRUE(TempRoot::Exists(programs_ + "\\Top.lnk")) << "a link without folder goes into Programs";
    EXPECT_EQ(Record(), "[general]\r\nDeskTop=\r\nStartMenu=\r\n") << "the Programs folder itself is never recorded";
    size_t links = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(root_.path()))
        if (e.path().extension() == ".lnk") ++links;
    EXPECT_EQ(links, 1u);
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextLinkOutsideFolder) + desktop_ + "\\..\\..\\escape.lnk") +
                              ErrorLine(std::string(kTextPathOutsideInstallDir) + "D:\\P\\..\\..\\x.ico") +
                              ErrorLine(std::string(kTextPathOutsideInstallDir) + "D:\\P\\..\\outside.exe") +
                              ErrorLine(std::string(kTextLinkOutsideFolder) + programs_ + "\\..\\Up.lnk"));
}

TEST_F(ShortcutTest, TheUninstallDeletesOnlyLinksAndMenuFoldersItMayOwn) {
    TempRoot::Write("D:\\data\\precious.txt", "x");
    TempRoot::Write(desktop_ + "\\mine.lnk", "x");
    TempRoot::Write(programs_ + "\\Tonel\\a.lnk", "x");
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

}  // namespace
