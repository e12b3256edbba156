/*
 * Pins down how a settings file becomes logging settings. ReadConfigFile parses a file into the
 * shared key map, and ApplyConfig goes on to set the values in Settings() and the console echo.
 * Both work on state of the whole process, so what one read stored is still there for the next
 * unless the map is cleared. The other tests cover the hexadecimal mask parser and the paths taken
 * from the environment, with their fallbacks.
 */
#include <gmock/gmock.h>

#include <cstdlib>

#include "LogConfig.h"
#include "SavedSettings.h"
#include "testsupport/TempDir.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
using Varnix::Testing::WriteFile;
namespace {

using ::testing::HasSubstr;

// Each case reads one file into an empty key map and lists what the map holds afterwards.
TEST(ConfigFile, Grammar) {
    const SavedSettings saved;
    struct Case {
        const char* name;
        std::string file;
        std::map<std::string, std::string> keys;
    };
    // Level words are stored as their numbers: debug as 1, warn as 3, fatal as 5, record as 6. An
    // empty map means the line was ignored, so "logLevel = debug ; verbose" must not leave a 1
    // behind.
    const Case cases[] = {
        {"key before any section", "logLevel = debug\n[log]\n", {}},
        {"blanks around key and value, value lower-cased", "[log]\n   logLevel = DEBUG   \n", {{"logLevel", "1"}}},
        {"carriage returns", "[log]\r\nlogLevel=warn\r\n", {{"logLevel", "3"}}},
        {"comment after the value skips the line", "[log]\nlogLevel = debug ; verbose\n", {}},
        {"comment lines", "[log]\n; logLevel = debug\n# logLevel = error\n", {}},
        {"unknown level word", "[log]\nlogLevel = verbose\n", {}},
        {"later line wins", "[log]\nlogLevel = error\nlogLevel = fatal\n", {{"logLevel", "5"}}},
        {"every level word", "[a]\nlogLevel=trace\n[b]\nlogLevel=record\n", {{"logLevel", "6"}}},
        {"key is case-sensitive", "[log]\nLogLevel = debug\n", {}},
        {"logActive true and anything else", "[log]\nlogActive = TRUE\n", {{"logActive", "1"}}},
        {"logActive yes", "[log]\nlogActive = yes\n", {{"logActive", "0"}}},
        {"section without name stops key lines", "[log]\n[ ]\nlogLevel = info\n", {}},
        {"section without closing bracket", "[log\nconsole = True\n", {{"console", "true"}}},
        {"no equals sign", "[log]\nlogLevel debug\n", {}},
        {"unknown key", "[log]\ncolour = red\n", {}},
        {"other keys stored as written, lower-cased",
         "[log]\nmaxFileRollNumber = 3\nreaderInterval=50\nwriteMode = Append\nprogram = Host\nPFMask = FF\n"
         "OutputMode = File\n",
         {{"maxFileRollNumber", "3"},
          {"readerInterval", "50"},
          {"writeMode", "append"},
          {"program", "host"},
          {"PFMask", "ff"},
          {"OutputMode", "file"}}},
        {"tabs are not trimmed", "[log]\nlogLevel =\tdebug\n", {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "RUNTIMELOG.cfg", c.file);
        // A read keeps the keys already in the map, so without this a case would also find those
        // of the case before it.
        ConfigKeyMap().clear();
        // True means that the file could be read, even where no line of it gave a key.
        EXPECT_TRUE(ReadConfigFile(dir / "RUNTIMELOG.cfg")) << c.name;
        EXPECT_EQ(ConfigKeyMap(), c.keys) << c.name;
    }
}

// A folder exists but is no regular file, so it has to fail just as a missing path does, with the
// same message.
TEST(ConfigFile, OnlyARegularFileIsRead) {
    TempDir dir;
    std::filesystem::create_directories(dir / "folder.cfg");
    for (const std::string& path : {dir / "folder.cfg", dir / "missing.cfg"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadConfigFile(path));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), path + " not to open\n");
        EXPECT_FALSE(ConfigFileOpens(path));
    }
    EXPECT_FALSE(ReadConfigFile(""));
}

TEST(ConfigFile, ApplyTakesOverLevelActiveConsoleAndMasks) {
    const SavedSettings saved;
    TempDir dir;
    WriteFile(dir / "a.cfg", "[log]\nlogLevel = error\nlogActive = false\nRTMask = 12345\nHWMask = ab\n");
    ASSERT_TRUE(ApplyConfig(dir / "a.cfg"));
    EXPECT_EQ(Settings().logLevel, 4);
    EXPECT_EQ(Settings().logActive, 0);
    EXPECT_EQ(Settings().configPath, dir / "a.cfg");
    EXPECT_EQ(ConfigKeyMap().at("PFMask"), "-1");
    // Each mask has sixteen bits here: HWMask ab fills the top group as 00AB, and RTMask 12345 is
    // cut to its low sixteen bits, 2345. The two groups of ones belong to masks the file does not
    // set, which count as -1.
    EXPECT_EQ(Settings().componentMask, 0x00AB'FFFF'2345'FFFFull);
    EXPECT_FALSE(ConsoleEchoOn());

    // A file that cannot be read changes nothing; keys of earlier reads stay.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ApplyConfig(dir / "missing.cfg"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Settings().logLevel, 4);

    WriteFile(dir / "b.cfg", "[log]\nconsole = true\nlogActive = true\n");
    ASSERT_TRUE(ApplyConfig(dir / "b.cfg"));
    EXPECT_TRUE(ConsoleEchoOn());
    EXPECT_EQ(Settings().logActive, 1);
    // The second file names no level, so the 4 (error) read from a.cfg still holds.
    EXPECT_EQ(Settings().logLevel, 4);
}

// Digits are hexadecimal with or without 0x, so ff is 255. Text without a valid digit, such as zz
// or the empty string, gives 0, while -1 sets all 64 bits.
TEST(ConfigFile, MaskValuesAreHexadecimal) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"-1", ~std::uint64_t{0}}, {"ff", 0xFF}, {"0x10", 0x10}, {"abc", 0xABC}, {"zz", 0}, {"", 0}};
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ParseMaskValue(text), value) << text;
    }
}

TEST(LogPaths, FollowTheEnvironment) {
    const SavedSettings saved;
    ::setenv("ZV_VARNIX_HOME", "/opt/zv", 1);
    ::setenv("ZV_VARNIX_DATA", "/var/zv", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetLogPaths(), std::make_pair(std::string("/opt/zv/conf/RUNTIMELOG.cfg"), std::string("/var/zv/log")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::unsetenv("ZV_VARNIX_HOME");
    ::unsetenv("ZV_VARNIX_DATA");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetLogPaths(), std::make_pair(std::string("/usr/VarnixRuntime/conf/RUNTIMELOG.cfg"),
                                            std::string("/data/VarnixRuntime/log")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ZV_VARNIX_HOME ENVIRONMENT IS NOT SETTING\nZV_VARNIX_DATA ENVIRONMENT IS NOT SETTING\n");
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
