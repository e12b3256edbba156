/*
 * Checks the worker's dealings with Java: setting JAVA_HOME and the PATH entry, taking them back,
 * reading module versions from jar names and recognising an old development kit. Each test
 * prepares registry values or files, calls a method of CFileThread, and compares its result, the
 * environment or the log. The machine's environment in the registry is what counts; the process's
 * own JAVA_HOME is set only to show that it has no say.
 */
#include <gtest/gtest.h>

#include "installer_fixture.h"
#include "quillset/file_thread.h"

namespace {

using zv::win::testing::TempRoot;

class JavaTest : public InstallerTest {
protected:
    // The fixture's reset does not cover the process environment, so a JAVA_HOME set by a test has
    // to go here.
    ~JavaTest() override { unsetenv("JAVA_HOME"); }
    std::string Env(const std::string& name) {
        // This text stays when the variable is missing, which tells a missing value from an empty
        // one.
        std::string v = "<none>";
        helper().ReadSystemEnv(name, &v);
        return v;
    }
    void SetEnv(const std::string& name, const std::string& value) {
        helper().SetSystemEnv(name, zv::win::kRegExpandSz, value);
    }
    CFileThread worker_;
};

TEST_F(JavaTest, TheJavaEntryGoesInFrontOfPathOnce) {
    const std::string entry = kJavaPathEntry;
    SetEnv("PATH", "C:\\bin;" + entry);
    EXPECT_EQ(worker_.SetJavaEnvironment("D:\\P\\java"), 1);
    EXPECT_EQ(Env("JAVA_HOME"), "D:\\P\\java");
    // The entry already stands at the end, so PATH is neither reordered nor given a second one,
    // and the call still succeeds.
    EXPECT_EQ(Env("PATH"), "C:\\bin;" + entry);

    // Entries are compared as written: this one is spelled differently from the product's, so it
    // does not count and the product's is added in front.
    SetEnv("PATH", "%JAVA_HOME%\\bin");
    EXPECT_EQ(worker_.SetJavaEnvironment("D:\\P\\java"), 1);
    EXPECT_EQ(Env("PATH"), entry + ";%JAVA_HOME%\\bin");

    SetEnv("PATH", entry + "2;C:\\bin");  // only a longer entry that starts the same
    EXPECT_EQ(worker_.SetJavaEnvironment("D:\\P\\java"), 1);
    EXPECT_EQ(Env("PATH"), entry + ";" + entry + "2;C:\\bin");
}

TEST_F(JavaTest, WithoutPathTheSettingFailsButJavaHomeStays) {
    EXPECT_EQ(worker_.SetJavaEnvironment("D:\\P\\jre8"), 0);
    // JAVA_HOME was written before the missing PATH made the call fail, and is not taken back.
    EXPECT_EQ(Env("JAVA_HOME"), "D:\\P\\jre8");
    EXPECT_EQ(LogBytes(), ErrorLine("无法读取环境变量注册表") + ErrorLine("无法读取环境变量注册表") +
                              ErrorLine("未知的系统PATH变量值"));
}

// The machine's environment is the registry's, whatever the installer's own process holds: JAVA_HOME goes only while
// the machine holds the product's own value, as its install recorded it.
TEST_F(JavaTest, RemovalTakesJavaHomeOnlyWhileTheMachineHoldsTheProductsValue) {
    struct Case {
        const char* machineValue;
        const char* recorded;      // the product's JAVA_HOME as its install recorded it; empty: none
        const char* processValue;  // the installer's own environment
        bool goes;
    } cases[] = {
        {"D:\\P\\java8", "D:\\P\\java8", nullptr, true},
        {"D:\\P\\java8", "D:\\P\\java8", "C:\\Other", true},
        {"C:\\UserJava", "D:\\P\\java8", "D:\\P\\java8", false},
        {"D:\\P\\java", "", "D:\\P\\java", false},
    };
    // In the third case the record and the process agree, yet JAVA_HOME stays because the machine
    // holds another value. In the fourth nothing was recorded, so even a value inside the install
    // folder stays.
    for (const auto& c : cases) {
        SetEnv("JAVA_HOME", c.machineValue);
        SetEnv("PATH", std::string("A;") + kJavaPathEntry + ";B");
        if (c.processValue)
            setenv("JAVA_HOME", c.processValue, 1);
        else
            unsetenv("JAVA_HOME");
        EXPECT_EQ(worker_.RemoveJavaEnvironment(c.recorded), 1) << c.machineValue;
        EXPECT_EQ(Env("JAVA_HOME"), c.goes ? "<none>" : c.machineValue) << c.machineValue << " " << c.recorded;
        // The PATH entry goes in every case, whether or not JAVA_HOME does, along with one
        // semicolon: A;entry;B becomes A;B.
        EXPECT_EQ(Env("PATH"), "A;B");
        // In the second case the process still has a JAVA_HOME, but the answer is no, as it
        // follows the machine's value.
        EXPECT_EQ(worker_.HasJavaHome(), !c.goes) << c.machineValue;
    }
}

TEST_F(JavaTest, WebModuleVersionsComeFromTheJarNames) {
    const std::string lib = "D:\\P\\tonel-pvane-3\\webapps\\tonel\\WEB-INF\\lib\\";
    for (const char* jar :
         {"tonel-op-2.0.jar", "tonel-base-6.0.1.jar", "tonel-is-2.1-beta.jar", "tonel-cm-.jar", "other-1.jar"})
        TempRoot::Write(lib + jar, "x");
    VersionList result;
    worker_.CollectJarVersions({{"tonelrz", "5.4.0"}, {"other", "1.0"}, {"tonelrz", "5.4.1"}}, result);
    // Of the pairs passed in, both tonelrz ones come through and the other one is dropped; the
    // jars follow once, base, op, is, which is neither the order written above nor the alphabet's.
    // The version is all that follows the second dash up to .jar, so tonel-is-2.1-beta.jar gives
    // 2.1-beta.
    EXPECT_EQ(result, (VersionList{{"tonelrz", "5.4.0"},
                                   {"tonelrz", "5.4.1"},
                                   {"tonel-base", "6.0.1"},
                                   {"tonel-op", "2.0"},
                                   {"tonel-is", "2.1-beta"}}));
    // tonel-cm-.jar has nothing after its second dash and is logged instead of listed, while
    // other-1.jar is passed over without a line.
    EXPECT_EQ(LogBytes(), ErrorLine("获取jar包版本文件名格式不一致tonel-cm-.jar"));
}

TEST_F(JavaTest, AnOldDevelopmentKitIsRecognised) {
    // No key at all counts as no old kit; below, 1.7 is old and 1.8 is not.
    EXPECT_FALSE(worker_.IsOldJdkInstalled());
    const char* key = "SOFTWARE\\JavaSoft\\Java Development Kit";
    helper().WriteRegValue(zv::win::RootKey::LocalMachine, key, "CurrentVersion", "1.7", -1, zv::win::kRegSz);
    EXPECT_TRUE(worker_.IsOldJdkInstalled());
    helper().WriteRegValue(zv::win::RootKey::LocalMachine, key, "CurrentVersion", "1.8", -1, zv::win::kRegSz);
    EXPECT_FALSE(worker_.IsOldJdkInstalled());
}

}  // namespace
