/*
 * Checks how the worker starts programs and upgrade scripts, matches suffixes and deletes icon
 * caches, by calling its methods directly instead of starting its thread. Shell scripts under
 * Windows names play the programs and leave files behind as proof; failures are read from the
 * install log.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer_fixture.h"
#include "quillset/file_thread.h"
#include "zv/win/path.h"

namespace {

using zv::win::testing::TempRoot;

class RunnerTest : public InstallerTest {
protected:
    void Script(const std::string& path, const std::string& body) {
        TempRoot::Write(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(TempRoot::Linux(path), std::filesystem::perms::owner_all);
    }
    CFileThread worker_;
};

TEST_F(RunnerTest, ProgramsRunFromTheirFolderWithForwardSlashes) {
    // pwd records the working folder, and the brackets show where one argument ends: the quoted
    // words must arrive as one.
    Script("D:\\P\\bin\\tool.exe", "pwd > out.txt; for a in \"$@\"; do echo \"[$a]\" >> out.txt; done");
    worker_.RunProgram("bin\\tool.exe", "in\\file.txt \"two words\"");
    EXPECT_EQ(TempRoot::Read("D:\\P\\bin\\out.txt"), TempRoot::Linux("D:\\P\\bin") + "\n[in/file.txt]\n[two words]\n");
}

TEST_F(RunnerTest, StartFailuresAreLoggedOnlyWhileTheLogIsOpen) {
    worker_.RunProgram("bin\\missing.exe", "");
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\installlog.txt"));
    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));
    worker_.RunProgram("bin\\missing.exe", "");
    Script("D:\\P\\tool.exe", "exit 0");
    // The script itself would succeed, so the logged failure can come from the start alone.
    worker_.RunProgram("tool.exe", "");  // no folder part: the working folder is the program's own path
    // Refused for its place, with a message of its own, and logged with the ".." still in it.
    worker_.RunProgram("..\\..\\bin\\sh", "-c true");
    EXPECT_EQ(LogBytes(), ErrorLine("执行可执行程序D:/P/bin/missing.exe", "失败\r\n") +
                              ErrorLine("执行可执行程序D:/P/tool.exe", "失败\r\n") +
                              ErrorLine(std::string(kTextPathOutsideInstallDir) + "D:\\P\\..\\..\\bin\\sh"));
}

TEST_F(RunnerTest, UpgradeScriptsRunWithThePatchFoldersInterpreter) {
    zv::win::SetProgramPathForTesting("D:\\setup\\quillset.exe");
    Script("D:\\setup\\patch\\Python3\\python.exe", "printf '%s\\n' \"$1\" > arg.txt; exit 3");
    EXPECT_EQ(worker_.RunPythonScript("up.py"), 3u);
    // InstallDir ends in a backslash and "\temp" brings another, hence the double one. The
    // argument keeps its backslashes, unlike those of RunProgram, and arg.txt shows that the
    // script ran in the install folder.
    EXPECT_EQ(TempRoot::Read("D:\\P\\arg.txt"), "D:\\P\\\\temp\\up.py\n");

    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));
    zv::win::SetProgramPathForTesting("D:\\elsewhere\\quillset.exe");
    EXPECT_EQ(worker_.RunPythonScript("up.py"), kScriptNotStarted);
    EXPECT_EQ(LogBytes(), ErrorLine("执行可执行程序D:\\elsewhere\\patch\\Python3\\python.exe", "失败\r\n"));
}

// The match is case-sensitive, an empty suffix fits, and a null on either side gives false.
TEST_F(RunnerTest, SuffixTest) {
    struct Case {
        const char* text;
        const char* suffix;
        bool result;
    } cases[] = {{"upgrade.py", ".py", true},  {"upgrade.PY", ".py", false},
                 {".py", "upgrade.py", false}, {"x", "", true},
                 {nullptr, ".py", false},      {"a.py", nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(EndsWith(c.text, c.suffix), c.result) << (c.text ? c.text : "null");
}

TEST_F(RunnerTest, IconCacheFilesAreUnprotectedAndDeleted) {
    const std::string profile = "D:\\Users\\u";
    setenv("USERPROFILE", profile.c_str(), 1);
    TempRoot::Write(profile + "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_16.db", "x");
    TempRoot::Write(profile + "\\AppData\\Local\\IconCache.db", "x");
    zv::win::SetReadOnly(profile + "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_16.db", true);
    // The file in use cannot be deleted and must give the log's single line; the read-only one has
    // to go without a word.
    zv::win::HoldFileForTesting(profile + "\\AppData\\Local\\IconCache.db", zv::win::FileUse::InUse);
    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));
    worker_.DeleteIconCache();
    unsetenv("USERPROFILE");
    EXPECT_FALSE(TempRoot::Exists(profile + "\\AppData\\Local\\Microsoft\\Explorer\\iconcache_16.db"));
    EXPECT_EQ(LogBytes(), ErrorLine("去除图标缓存文件" + profile + "\\AppData\\Local\\IconCache.db失败", ".\r\n"));
}

}  // namespace
