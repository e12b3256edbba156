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

TEST(Shortcuts, DefaultFoldersLieBelowDriveC) {
    TempRoot root;
    unsetenv("ZV_WIN_DESKTOP");
    setenv("USER", "u", 1);
    EXPECT_EQ(DesktopFolder(), "C:\\Users\\u\\Desktop");
    EXPECT_TRUE(TempRoot::Exists("C:\\Users\\u\\Desktop"));
}

}  // namespace
}  // namespace zv::win
