#include <gtest/gtest.h>

#include "installer_fixture.h"

namespace {

using zv::win::testing::TempRoot;

using InstallLogTest = InstallerTest;

TEST_F(InstallLogTest, LinesAreByteExactInCodePage936) {
    helper().WriteErrorLog("解压tools.zip失败");
    helper().WriteInfoLog("Installing standalone version");
    helper().WriteErrorLog("two\r\nlines");
    EXPECT_EQ(LogBytes(),
              "[error][2023-05-17 09:42]:\xBD\xE2\xD1\xB9tools.zip\xCA\xA7\xB0\xDC\r\n"
              "[info][2023-05-17 09:42]:Installing standalone version\r\n"
              "[error][2023-05-17 09:42]:two\r\nlines\r\n");
}

TEST_F(InstallLogTest, OpenModesAndWritersThatNeverOpen) {
    TempRoot::Write("D:\\P\\installlog.txt", "old line\r\n");
    WriteErrorLineIfOpen("dropped while closed");
    EXPECT_FALSE(InstallLog.IsOpen());

    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", false));  // upgrade: keeps the old lines
    WriteErrorLineIfOpen("复制a.dll失败");
    InstallLog.Close();
    helper().WriteErrorLog("after the run");  // reopens for appending
    EXPECT_EQ(LogBytes(), "old line\r\n" + ErrorLine("复制a.dll失败") + ErrorLine("after the run"));

    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));  // new install: starts empty
    EXPECT_EQ(LogBytes(), "");
}

// A folder that does not stand, or none known yet: the lines are lost, and no log comes to stand there or in the
// installer's own folder.
TEST_F(InstallLogTest, ALogThatCannotBeOpenedLosesItsLines) {
    for (const char* folder : {"D:\\no\\such\\folder\\", ""}) {
        InstallDir = folder;
        helper().WriteErrorLog("lost");
        EXPECT_FALSE(InstallLog.IsOpen()) << folder;
        EXPECT_FALSE(TempRoot::Exists(std::string(*folder ? folder : ".\\") + "installlog.txt")) << folder;
    }
}

}  // namespace
