/*
 * Checks the install helper's small building blocks: probes for files and folders, disk space,
 * path text, lookup of component folders by wildcard, token replacement in batch files, and the
 * test whether a path lies inside the install folder. The tests put files under a temporary root
 * by Windows path, call the helper from the fixture, and compare its results with the bytes on
 * disk and, where errors are expected, with the complete log. Failure is told differently from
 * method to method (0, -1, false or an output left as it was), so the exact values are pinned
 * here.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer_fixture.h"

namespace {

using zv::win::testing::TempRoot;

using BasicsTest = InstallerTest;

TEST_F(BasicsTest, OneHelperAndItsFileTests) {
    EXPECT_EQ(CInstallHelper::Instance(), CInstallHelper::Instance());
    TempRoot::Write("D:\\P\\bin\\a.exe", "x");
    EXPECT_EQ(helper().IsDirectoryExist("D:\\P\\bin"), 1);
    EXPECT_EQ(helper().IsDirectoryExist("D:\\P\\bin\\"), 0) << "a trailing backslash is not found";
    EXPECT_EQ(helper().IsDirectoryExist("D:\\P\\bin\\a.exe"), 0);
    EXPECT_EQ(helper().IsFileExist("D:\\P\\bin\\a.exe"), 1);
    EXPECT_EQ(helper().IsFileExist("D:\\P\\bin"), 1);
    EXPECT_EQ(helper().IsFileExist("D:\\P\\none"), 0);
    // The first call removes the file and gives 1; the second finds nothing to remove and gives 0.
    EXPECT_EQ(helper().DeleteOneFile("D:\\P\\bin\\a.exe"), 1);
    EXPECT_EQ(helper().DeleteOneFile("D:\\P\\bin\\a.exe"), 0);

    // The odd starting value shows that a failed query leaves the output alone: it gives -1 and mb
    // is still 12345.
    uint32_t mb = 12345;
    EXPECT_EQ(helper().GetDiskFreeMB("Q:\\deep\\path", mb), -1);
    EXPECT_EQ(mb, 12345u);
    EXPECT_EQ(helper().GetDiskFreeMB("D:\\P\\bin\\whatever", mb), 0);
    // Other programs write on the volume meanwhile: the reading is the volume's free space within a margin.
    EXPECT_NEAR(static_cast<double>(mb), static_cast<double>(*zv::win::FreeBytes("D:\\") / 1048576), 1024.0);
    std::string system;
    EXPECT_EQ(helper().GetSystemDir(system), 0);
    EXPECT_EQ(system, "C:\\Windows\\system32");
}

TEST_F(BasicsTest, TheInstallFolderInTheFormOfTheBatchFiles) {
    struct Case {
        std::string in, collapsed, noTrailing, forward;
    } cases[] = {
        {"a\\\\\\b\\\\", "a\\b\\", "a\\\\\\b\\", "a///b//"},
        {"C:\\", "C:\\", "C:\\", "C:/"},
        {"D:\\P\\", "D:\\P\\", "D:\\P", "D:/P/"},
        {"D:\\P", "D:\\P", "D:\\P", "D:/P"},
    };
    // Each operation starts from a fresh copy of the input. Collapsing turns every run into one
    // backslash, even at the end, while RemoveTrailingBackslash takes away just one: two at the
    // end leave one. The root "C:\" keeps its backslash, because "C:" alone means the current
    // folder of that drive.
    for (const auto& c : cases) {
        std::string s = c.in;
        helper().CollapseRepeats(s, '\\');
        EXPECT_EQ(s, c.collapsed);
        s = c.in;
        helper().RemoveTrailingBackslash(s);
        EXPECT_EQ(s, c.noTrailing);
        s = c.in;
        helper().ToForwardSlashes(s);
        EXPECT_EQ(s, c.forward);
    }
    std::string dir = "D:\\\\Plant\\";
    helper().RemoveTrailingBackslash(dir);
    helper().CollapseRepeats(dir, '\\');
    helper().ToForwardSlashes(dir);
    EXPECT_EQ(dir, "D:/Plant");
}

TEST_F(BasicsTest, ComponentFoldersAreFoundInTheInstallFolder) {
    TempRoot::Write("D:\\P\\mysql-5.7\\bin\\mysql_init.bat", "x");
    std::string name, path;
    helper().FindMatchingDir("\\mysql*", name);
    helper().FindFileInMatchingDir("\\mysql*", "\\bin\\mysql_init.bat", path);
    EXPECT_EQ(name, "mysql-5.7");
    // The doubled backslash is the install folder's trailing one followed by the pattern's leading
    // one; the file is still found by that path.
    EXPECT_EQ(path, "D:\\P\\\\mysql-5.7\\bin\\mysql_init.bat");
    EXPECT_EQ(helper().IsFileExist(path), 1);
    std::string none, nonePath;
    helper().FindMatchingDir("\\*pvane*", none);
    helper().FindFileInMatchingDir("\\*pvane*", "\\bin\\pvane_service.bat", nonePath);
    EXPECT_EQ(none, "");
    EXPECT_EQ(nonePath, "");
}

TEST_F(BasicsTest, TokensAreReplacedOncePerLine) {
    // The three lines end in LF, in CR LF and in nothing; all come back with CR LF. The second
    // token on the first line stays, and the value is written in code page 936, where its two
    // characters take four bytes.
    TempRoot::Write("D:\\P\\init.bat", "set ROOT=#DESTINATION#;#DESTINATION#\nrem none\r\nlast #DESTINATION#");
    helper().ReplaceTokenInFile("D:\\P\\init.bat", "#DESTINATION#", "D:/工程");
    EXPECT_EQ(TempRoot::Read("D:\\P\\init.bat"),
              "set ROOT=D:/\xB9\xA4\xB3\xCC;#DESTINATION#\r\nrem none\r\nlast D:/\xB9\xA4\xB3\xCC\r\n");
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\init_new.bat"));
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\installlog.txt")) << "without filters a missing token is silent";

    // The filters choose which lines are reported when the token is missing. The first line lacks
    // #X# too, but holds neither "last" nor "rem", so it stays silent. Reports follow the order of
    // the file, not that of the filters.
    helper().ReplaceTokenInFile("D:\\P\\init.bat", "#X#", "y", {"last", "rem"});
    EXPECT_EQ(LogBytes(), ErrorLine("文件: D:\\P\\init.batline: rem none不存在变量#X#") +
                              ErrorLine("文件: D:\\P\\init.batline: last D:/工程不存在变量#X#"));
}

TEST_F(BasicsTest, AFileThatCannotBeReadOrReplacedKeepsItsContent) {
    helper().ReplaceTokenInFile("D:\\P\\missing.bat", "#T#", "v");
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\missing.bat"));
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\missing_new.bat"));

    TempRoot::Write("D:\\P\\run", "#T#\n");
    // The held file can be read but not replaced: the new text is complete in run_new, the move
    // over run fails with error 32, a sharing violation, and both files remain.
    zv::win::HoldFileForTesting("D:\\P\\run", zv::win::FileUse::Exclusive);
    helper().ReplaceTokenInFile("D:\\P\\run", "#T#", "v");
    EXPECT_EQ(TempRoot::Read("D:\\P\\run"), "#T#\n");
    EXPECT_EQ(TempRoot::Read("D:\\P\\run_new"), "v\r\n");
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextFileUnreadable) + "D:\\P\\missing.bat") +
                              ErrorLine("移动文件D:\\P\\run_new为D:\\P\\run失败: errorcode: 32"));
}

TEST_F(BasicsTest, PathsInsideTheInstallFolder) {
    // Being inside means below the folder: the folder itself does not count, nor does D:\PX, which
    // merely begins with the same letters. Steps upward are seen through: D:\P\bin\..\..\Q\x.exe
    // leads to D:\Q\x.exe.
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {"D:\\P\\bin\\a.exe", true},
        {"D:\\P\\\\Executable\\ServiceControl.exe", true},
        {"D:\\P\\", false},
        {"D:\\PX\\a.exe", false},
        {"D:\\P\\..\\x.exe", false},
        {"D:\\P\\bin\\..\\..\\Q\\x.exe", false},
        {"C:\\Windows\\x.exe", false},
        {"\\usr\\bin\\env", false},
    };
    for (const auto& c : cases) EXPECT_EQ(helper().IsInsideInstallDir(c.path), c.inside) << c.path;
    // With no install folder set nothing is inside, although an empty prefix would match every
    // path.
    InstallDir.clear();
    EXPECT_FALSE(helper().IsInsideInstallDir("bin\\a.exe"));
}

}  // namespace
