/*
 * Converts paths between Windows form and Linux form in both directions, with a TempRoot supplying
 * the root that drive folders hang below.
 */
#include "zv/win/path.h"

#include <gtest/gtest.h>

#include "zv_temp_root.h"

namespace zv::win {
namespace {

// Drive letters become lower-case folders while names keep their case. In "D:\P\..\..\..\etc" the
// first ".." drops "P" and the other two find nothing left to drop, giving "/d/etc".
TEST(Path, WindowsFormsMapBelowTheRootAndTheProgramFolder) {
    testing::TempRoot root;
    const std::string& r = root.path();
    struct Case {
        std::string windows;
        std::string linux;
    } cases[] = {
        {"D:\\P\\bin\\a.exe", r + "/d/P/bin/a.exe"},
        {"d:\\P\\", r + "/d/P/"},
        {"D:\\P\\\\temp\\", r + "/d/P/temp/"},     // doubled separator counts once
        {"D:\\P\\..\\..\\..\\etc", r + "/d/etc"},  // ".." never leaves the drive
        {"D:\\P\\.\\uninstall.exe", r + "/d/P/uninstall.exe"},
        {"D:/P/x", r + "/d/P/x"},
        {"C:", r + "/c"},
        {".\\package\\a.zip", r + "/prog/package/a.zip"},
        {"package", r + "/prog/package"},
        {"\\home\\u\\Desktop", "/home/u/Desktop"},
        {"D:\\工程\\数据\\表.txt", r + "/d/工程/数据/表.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToLinuxPath(c.windows), c.linux) << c.windows;
}

TEST(Path, LinuxPathsReadBackInWindowsForm) {
    testing::TempRoot root;
    EXPECT_EQ(ToWindowsPath(root.path() + "/d/P/bin/x.exe"), "D:\\P\\bin\\x.exe");
    EXPECT_EQ(ToWindowsPath(root.path() + "/c"), "C:\\");
    EXPECT_EQ(ToWindowsPath("/usr/bin/env"), "\\usr\\bin\\env");
    EXPECT_EQ(ToLinuxPath(ToWindowsPath("/usr/bin/env")), "/usr/bin/env");
    // "/dx" begins with the same characters as the folder of D:, so the drive has to be matched as
    // a whole path part.
    EXPECT_EQ(ToLinuxPath(ToWindowsPath(root.path() + "/dx/y")), root.path() + "/dx/y");  // not drive D:
}

}  // namespace
}  // namespace zv::win
