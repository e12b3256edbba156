/*
 * Reads and writes INI files through the profile calls and compares results and file bytes
 * exactly. The files hold Chinese characters as two bytes each, while the strings passed in and
 * out are UTF-8, so lengths and cuts are counted in the file's bytes.
 */
#include "zv/win/profile.h"

#include <gtest/gtest.h>

#include "zv_temp_root.h"

namespace zv::win {
namespace {

using testing::TempRoot;

TEST(Profiles, ReadingFollowsTheWindowsRules) {
    TempRoot root;
    // The key server also stands in a section before and in one after the wanted one, so a search
    // that ignores sections would return the wrong value. Blanks around a value go, those inside
    // quotes stay.
    TempRoot::Write("D:\\m.ini",
                    "; comment\r\n[other]\r\nserver=wrong\r\n[General]\r\n  SERVER  =  a\\b||tip||3  \r\n"
                    "quoted=\"  x  \"\r\nempty=\r\nname=\xD6\xD0\xCE\xC4\r\n[x]\nserver=later\n");
    struct Case {
        std::string section, key, value;
        // Counted as the file stores it: 4 for the two characters of the key name, not their 6
        // bytes in UTF-8.
        size_t length;
    } cases[] = {
        {"general", "server", "a\\b||tip||3", 11}, {"general", "Quoted", "  x  ", 5},  {"general", "empty", "", 0},
        {"general", "missing", "dflt", 4},         {"nosection", "server", "dflt", 4}, {"general", "name", "中文", 4},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "dflt", out, 260, "D:\\m.ini"), c.length) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
    }
    std::string out;
    EXPECT_EQ(GetPrivateProfileString("general", "server", "", out, 260, "D:\\missing.ini"), 0u);
}

TEST(Profiles, LongValuesAreCutWithoutSplittingACharacter) {
    TempRoot root;
    TempRoot::Write("D:\\m.ini", "[general]\r\nlong=" + std::string(300, 'v') + "\r\ncn=a\xD6\xD0\xCE\xC4\r\n");
    std::string out;
    // One of the 260 places is kept for the terminator, so 259 of the 300 characters remain.
    EXPECT_EQ(GetPrivateProfileString("general", "long", "", out, 260, "D:\\m.ini"), 259u);
    EXPECT_EQ(out, std::string(259, 'v'));
    // Size 5 leaves room for 4 bytes. The letter takes 1 and the first character 2; the second
    // would bring the total to 5, so it is dropped whole and 3 is returned.
    EXPECT_EQ(GetPrivateProfileString("general", "cn", "", out, 5, "D:\\m.ini"), 3u);
    EXPECT_EQ(out, "a中");
}

TEST(Profiles, WritingKeepsTheFileLayout) {
    TempRoot root;
    ASSERT_TRUE(WritePrivateProfileString("general", "DeskTop", "C:\\桌面\\a.lnk,", "D:\\s.ini"));
    ASSERT_TRUE(WritePrivateProfileString("general", "StartMenu", "", "D:\\s.ini"));
    EXPECT_EQ(TempRoot::Read("D:\\s.ini"), "[general]\r\nDeskTop=C:\\\xD7\xC0\xC3\xE6\\a.lnk,\r\nStartMenu=\r\n");

    // The line is replaced where it stands and takes the new spelling of the key, while the
    // section keeps its old one.
    ASSERT_TRUE(WritePrivateProfileString("GENERAL", "desktop", "x", "D:\\s.ini"));
    ASSERT_TRUE(WritePrivateProfileString("more", "k", "v", "D:\\s.ini"));
    EXPECT_EQ(TempRoot::Read("D:\\s.ini"), "[general]\r\ndesktop=x\r\nStartMenu=\r\n[more]\r\nk=v\r\n");

    // A new key goes after the section's last entry and before the blank line, and the unfinished
    // last line gets its line end.
    TempRoot::Write("D:\\t.ini", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2");
    ASSERT_TRUE(WritePrivateProfileString("a", "z", "3", "D:\\t.ini"));
    EXPECT_EQ(TempRoot::Read("D:\\t.ini"), "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n");
    EXPECT_FALSE(WritePrivateProfileString("a", "z", "3", "D:\\no\\such\\folder\\t.ini"));
}

}  // namespace
}  // namespace zv::win
