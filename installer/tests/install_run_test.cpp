/*
 * Carries out whole new installs and checks what they leave behind: files, shortcuts, registry
 * values, services, environment and log. A test plans an install, or leaves the plan empty, and
 * calls RunAsTheWizard, which returns one list of page messages for each run: one list when the
 * install held, two when a rollback followed. The outcome is then read from the installer's
 * globals and from the machine's state. The last two tests add files that are nested too deep to
 * be read, and follow them through a run that succeeds and one that is rolled back.
 */
#include <gtest/gtest.h>

#include "run_fixture.h"
#include "zv/win/registry.h"
#include "zv/win/service.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::RootKey;
using zv::win::testing::TempRoot;

using InstallRunTest = RunTest;

TEST_F(InstallRunTest, ANewInstallPutsEveryPartOfThePlanInPlace) {
    ProductPackages();
    PlanProduct();
    const auto runs = RunAsTheWizard(kModeInstall);
    ASSERT_EQ(runs.size(), 1u) << "no rollback";
    // Packages unpack in the order selected and are copied in the order of their names.
    EXPECT_EQ(runs[0], (std::vector<std::string>{
                           "progress 1", "label 正在解压viewer-5.4.0.zip", "bar 1", "label 正在解压base-5.4.0.zip",
                           "bar 2", "status 正在复制服务端\\基础", "status 正在复制客户端\\查看器", "progress 3",
                           "progress 4", "status 正在创建快捷方式", "progress 5", "status 正在写注册表",
                           "status 正在写版本信息", "status 正在注册服务", "progress 6", "progress 20", "finished"}));
    EXPECT_EQ(RollbackPending, 0);
    EXPECT_EQ(InstallFailed, 0);
    // Checked before LogBytes is called, which closes the log itself and would hide one that the
    // run left open.
    EXPECT_FALSE(InstallLog.IsOpen());

    // Files of both packages, without their manifests or the unpacked copies; scripts filled in.
    EXPECT_EQ(Read("D:\\P\\executable\\app.exe"), "app");
    EXPECT_EQ(Read("D:\\P\\config\\plant.cfg"), "cfg");
    EXPECT_FALSE(Exists("D:\\P\\manifest.ini"));
    EXPECT_FALSE(Exists("D:\\P\\temp"));
    EXPECT_EQ(Read("D:\\P\\mysql-5.7\\bin\\mysql_init.bat"), "set D=D:/P\r\nset M=D:/P/mysql-5.7\r\n");
    EXPECT_EQ(Read("D:\\P\\pvane\\bin\\pvane_service.bat"), "set JAVA=D:\\P\\java8\r\n");
    // The fixture starts each test with java, so java8 shows that the run took the name of the
    // folder it found.
    EXPECT_EQ(JavaDirName, "java8");
    EXPECT_EQ(Read("D:\\P\\executable\\setup-ran.txt"), "-q\n");
    EXPECT_EQ(Read("D:\\P\\data\\plant.db"), "user data");

    // Uninstaller, help manual, links with the help link in the first menu folder, and their record.
    EXPECT_EQ(Read("D:\\P\\uninstall.exe"), "the installer");
    EXPECT_EQ(Read("D:\\P\\Doc\\Help.chm"), "help");
    const std::string desktop = zv::win::DesktopFolder(), programs = zv::win::ProgramsFolder();
    auto app = zv::win::LoadShortcut(desktop + "\\App");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->target, "D:\\P\\executable\\app.exe");
    EXPECT_TRUE(zv::win::LoadShortcut(programs + "\\Plant\\App"));
    auto help = zv::win::LoadShortcut(programs + "\\Plant\\Help.lnk");
    ASSERT_TRUE(help);
    // The install folder ends in a backslash and the part joined to it begins with one. The link
    // keeps both, as does the service's image path further down, so the comparison needs the exact
    // text.
    EXPECT_EQ(help->target, "D:\\P\\\\Doc\\Help.chm");
    // Each list closes with a comma after its last item. StartMenu names the folder once, while
    // StartMenuLinks names each link in it, the help link last.
    EXPECT_EQ(Read("D:\\P\\shortcut.ini"), "[general]\r\nDeskTop=" + desktop + "\\App,\r\nStartMenu=" + programs +
                                               "\\Plant,\r\nStartMenuLinks=" + programs + "\\Plant\\App," + programs +
                                               "\\Plant\\Help.lnk,\r\n");

    // Registry: the product key, the manifests' entries, the services and their record.
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "Directory"), std::string("D:\\P\\") + '\0');
    // The number 7 as four bytes, lowest first. The length is passed because a string built from
    // the literal alone would stop at the first zero and hold one byte.
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, "Software\\Plant", "Level"), std::string("\x07\0\0\0", 4));
    EXPECT_EQ(RegBytes(RootKey::CurrentUser, "Software\\Plant", "Name"), std::string("plant") + '\0');
    // Each name is followed by a semicolon, the last one too. ServiceControl is registered by the
    // run as well but is not in this record.
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"),
              std::string("PlantDb;PlantWeb;") + '\0');
    // The last change announced is that of the environment, by which running programs can learn of
    // the new JAVA_HOME and PATH.
    EXPECT_EQ(zv::win::SettingChangesForTesting().back(), "Environment");
    auto controller = zv::win::QueryService("ServiceControl");
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->running);
    EXPECT_EQ(controller->imagePath, "D:\\P\\\\Executable\\ServiceControl.exe");
    ASSERT_TRUE(zv::win::QueryService("PlantDb"));
    // PlantDb is registered but not started, while PlantWeb is running; the RegisteredService
    // record names both alike.
    EXPECT_FALSE(zv::win::QueryService("PlantDb")->running);
    ASSERT_TRUE(zv::win::QueryService("PlantWeb"));
    EXPECT_TRUE(zv::win::QueryService("PlantWeb")->running);

    // Version file, Java environment and the log: the refused control is the only error.
    std::string language, version;
    helper().ReadInstalledLanguage(InstallDir, language);
    helper().ReadInstalledVersion(InstallDir, version);
    EXPECT_EQ(language, "zh_cn");
    EXPECT_EQ(version, "5.4.0");
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), std::string(kJavaHome) + '\0');
    // The Java entry goes in front of what PATH held before.
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH"),
              std::string(kJavaPathEntry) + ";C:\\Windows" + '\0');
    EXPECT_EQ(LogBytes(),
              FormatLogLine(kLogInfo, "Installing standalone version") + ErrorLine("注册D:\\P\\bin\\bad.ocx失败"));
}

TEST_F(InstallRunTest, AnEmptyPlanStillRegistersTheProduct) {
    // Nothing was planned, so the run works on the empty plan.
    const auto runs = RunAsTheWizard(kModeInstall);
    ASSERT_EQ(runs.size(), 1u);
    // With nothing to unpack or copy there are no label, bar or copying messages. The shortcut,
    // registry, version and service steps still report, and the progress ends at 20 as in a full
    // install.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"progress 1", "progress 1", "progress 2", "status 正在创建快捷方式",
                                                 "progress 3", "status 正在写注册表", "status 正在写版本信息",
                                                 "status 正在注册服务", "progress 4", "progress 20", "finished"}));
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "Directory"), std::string("D:\\P\\") + '\0');
    // A single zero is an empty text: the value is written even when there are no services of
    // packages to record.
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"), std::string(1, '\0'));
    EXPECT_TRUE(zv::win::QueryService("ServiceControl"));
    // No database or viewer package and no Java folder: each is logged.
    EXPECT_EQ(LogBytes(), ErrorLine("替换变量#DESTINATION#,文件不存在") +
                              ErrorLine("替换变量%JAVA_HOME_PATH%,文件不存在") +
                              ErrorLine("未找到java或jre目录D:\\P\\java"));
}

// A package that carries a version file and a branding project file nested megabytes deep.
class DeepFilesRunTest : public InstallRunTest {
protected:
    void Plan(bool failing) {
        // The tags are never closed, so each one adds a level: 500000 levels in 1.5 million bytes.
        // A reader that calls itself for each level could run out of stack on it.
        for (int level = 0; level < 500000; ++level) deep_ += "<a>";
        TwoPackages(failing);
        Package(".\\package\\brand-1.0.zip",
                {{"tonelqx_version.xml", deep_}, {"projects/ProjectTemplate/config/wyx5config.vfc", deep_}},
                "client=客户端\\品牌||品牌||3\r\n");
        TempRoot::Write(".\\package\\ConfigOptions\\setup.ini", "[ConfigOptions]\r\nPRODUCT_NAME_ENG=Plant\r\n");
        // The fixture puts theProductConfig back to its defaults, so what is loaded here does not
        // reach another test.
        theProductConfig.Load();
        PlanNewInstall({{"base-5.4.0.zip", "服务端\\基础"},
                        {"brand-1.0.zip", "客户端\\品牌"},
                        {"extra-5.4.0.zip", "客户端\\附加"}});
    }
    // Both files were refused as unreadable, each with its line.
    void ExpectRefusalLines() {
        // The log holds other lines too, so each refusal is searched for. ErrorLine gives the line
        // in the log's own code page, which lets the bytes match.
        const std::string log = LogBytes();
        for (const char* file :
             {"D:\\P\\\\tonelqx_version.xml", "D:\\P\\\\projects\\ProjectTemplate\\config\\wyx5config.vfc"})
            EXPECT_NE(log.find(ErrorLine(std::string(kTextXmlTooDeep) + file)), std::string::npos) << file;
    }

    // The start of the document, to which Plan appends its levels, so Plan may be called only once
    // in a test. Its language is en, so that the package's own file cannot be mistaken for the one
    // the run writes, which says zh_cn.
    std::string deep_ = "<?xml version=\"1.0\" encoding=\"GB2312\"?><tonelqx language=\"en\">";
};

TEST_F(DeepFilesRunTest, AreRefusedAndTheRunGoesOn) {
    Plan(false);
    // One list of messages: a file refused as too deep does not make the run fail.
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    ExpectRefusalLines();
    std::string language;
    helper().ReadInstalledLanguage(InstallDir, language);
    EXPECT_EQ(language, "zh_cn") << "the version file was written anew";
    EXPECT_EQ(Read("D:\\P\\projects\\ProjectTemplate\\config\\wyx5config.vfc"), deep_) << "left as the package has it";
}

TEST_F(DeepFilesRunTest, AreRefusedAndAFailedRunIsRolledBack) {
    // Taken before the run, as the state that the rollback has to bring back.
    const auto before = Snapshot("D:\\P");
    Plan(true);
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 2u);
    // The log outlives the rollback, so the refusals of the failed run can still be read from it.
    ExpectRefusalLines();
    EXPECT_EQ(Snapshot("D:\\P"), before);
}

}  // namespace
