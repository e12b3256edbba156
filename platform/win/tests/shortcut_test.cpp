#include "zv/win/shortcut.h"

#include <gtest/gtest.h>

#include "zv_temp_root.h"

namespace zv::win {
namespace {

using testing::TempRoot;

TEST(Shortcuts, FoldersComeFromTheSettingsAndLinksRoundTrip) {
    TempRoot root;
    EXPECT_EQ(DesktopFolder(), ToWindowsPath(root.path() + "/desktop"));
    EXPECT_EQ(ProgramsFolder(), ToWindowsPath(root.path() + "/programs"));
    EXPECT_TRUE(TempRoot::Exists(DesktopFolder()));

    ShortcutInfo info{
        "D:\\P\\bin\\app.exe", "-x \"y z\"", "D:\\P\\bin", 0, "line\nbreak \\ here", "D:\\P\\app.ico", 0, 1};
    const std::string link = DesktopFolder() + "\\Tonel-QX.lnk";
    ASSERT_TRUE(SaveShortcut(link, info));
    auto back = LoadShortcut(link);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->target, info.target);
    EXPECT_EQ(back->arguments, info.arguments);
    EXPECT_EQ(back->workingFolder, info.workingFolder);
    EXPECT_EQ(back->description, info.description);
    EXPECT_EQ(back->iconPath, info.iconPath);
    EXPECT_EQ(back->showCommand, 1);
    EXPECT_FALSE(SaveShortcut(DesktopFolder() + "\\missing\\x.lnk", info));
    TempRoot::Write("D:\\not-a-link.lnk", "text");
    EXPECT_FALSE(LoadShortcut("D:\\not-a-link.lnk"));
}

// Read through the folder it lies in, a link file is read as it is; a link of the file system to one, a file that is
// no link file and one larger than any link file are none.
TEST(Shortcuts, ALinkReadThroughItsFolderIsAPlainLinkFile) {
    TempRoot root;
    ASSERT_TRUE(SaveShortcut("D:\\App.lnk", {"D:\\P\\app.exe"}));
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\App.lnk"), "D:\\Pointer.lnk"));
    TempRoot::Write("D:\\notes.txt", "text");
    TempRoot::Write("D:\\large.lnk", ShortcutText({"D:\\P\\app.exe"}) + "Description=" + std::string(70000, 'x'));
    const HeldFolder d = HeldFolder::Open("D:\\");
    const auto link = LoadShortcut(d, "App.lnk");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, "D:\\P\\app.exe");
    for (const char* none : {"Pointer.lnk", "notes.txt", "large.lnk", "missing.lnk"})
        EXPECT_FALSE(LoadShortcut(d, none)) << none;
}

TEST(Shortcuts, DefaultFoldersLieBelowDriveC) {
    TempRoot root;
    unsetenv("ZV_WIN_DESKTOP");
    setenv("USER", "u", 1);
    EXPECT_EQ(DesktopFolder(), "C:\\Users\\u\\Desktop");
    EXPECT_TRUE(TempRoot::Exists("C:\\Users\\u\\Desktop"));
}

}  // namespace
}  // namespace zv::win
