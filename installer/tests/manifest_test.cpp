#include <gtest/gtest.h>

#include "installer_fixture.h"
#include "quillset/run_journal.h"
#include "zip_writer.h"

namespace {

using zv::win::testing::TempRoot;

using ManifestTest = InstallerTest;

TEST_F(ManifestTest, ValuesAreReadInKeyOrderWithSlashesAndFolderTokens) {
    TempRoot::Write("D:\\m.ini",
                    "[general]\r\nserver=Server\\DB||tip||2\r\nocx=%INSTALL_DIR%bin/a.ocx\r\nexefile1=%%bin/a.exe\r\n"
                    "reg1=HKEY_LOCAL_MACHINE||Software\\A||Path||%D%||REG_SZ\r\nstartmenu3=lone % sign\r\n"
                    "service5=Svc||bin\\svc.exe\r\nlong=x\r\n");
    TextList values{"kept"};
    EXPECT_EQ(helper().ReadManifest("D:\\m.ini", values), 16);
    ASSERT_EQ(values.size(), 37u);
    EXPECT_EQ(values[0], "kept");
    EXPECT_EQ(values[1 + kManifestServer], "Server\\DB||tip||2");
    EXPECT_EQ(values[1 + kManifestOcx], "D:\\P\\bin\\a.ocx");
    EXPECT_EQ(values[1 + kManifestExeFile1], "D:\\P\\bin\\a.exe");
    EXPECT_EQ(values[1 + kManifestReg1], "HKEY_LOCAL_MACHINE||Software\\A||Path||D:\\P\\||REG_SZ");
    EXPECT_EQ(values[1 + kManifestStartMenu1 + 2], "lone % sign");
    EXPECT_EQ(values[1 + kManifestService1 + 4], "Svc||bin\\svc.exe");
    EXPECT_EQ(values[1 + kManifestClient], "");
    EXPECT_EQ(helper().ReadManifest("D:\\missing.ini", values), -1);
    EXPECT_EQ(values.size(), 37u);
}

TEST_F(ManifestTest, LongValuesAreCutBeforeTheyAreProcessed) {
    TempRoot::Write("D:\\m.ini", "[general]\r\nexefile1=%%" + std::string(296, 'a') + "/b\r\n");
    TextList values;
    helper().ReadManifest("D:\\m.ini", values);
    EXPECT_EQ(values[kManifestExeFile1], "D:\\P\\" + std::string(257, 'a'));
}

TEST_F(ManifestTest, AnInstallFolderHoldingPercentSignsEndsTheSubstitution) {
    InstallDir = "D:\\%x%\\";
    TempRoot::Write("D:\\m.ini", "[general]\r\nocx=%D%bin\\a.ocx,%D%b.ocx\r\n");
    TextList values;
    helper().ReadManifest("D:\\m.ini", values);
    EXPECT_EQ(values[kManifestOcx], "D:\\%x%\\bin\\a.ocx,D:\\%x%\\b.ocx");
}

TEST_F(ManifestTest, ValuesSplitIntoFieldsByKind) {
    using K = ManifestValueKind;
    struct Case {
        K kind;
        std::string value;
        TextList fields;
    } cases[] = {
        {K::ComponentPath, "a||||b", {"a", "b"}},
        {K::ComponentPath, "a|b", {"a", "b"}},
        {K::Desktop, "||Tool||bin\\tool.exe", {"", "Tool", "bin\\tool.exe", "", ""}},
        {K::Desktop, "Tool||bin\\tool.exe", {"Tool", "bin\\tool.exe", "", "", ""}},
        {K::StartMenu, "||Tool||bin\\t.exe", {"Tool", "bin\\t.exe", "", "", ""}},
        {K::StartMenu, "A||B||c||d||e||f", {"A", "B", "c", "d", "e", "f"}},
        {K::Program, "bin\\a.exe", {"bin\\a.exe", ""}},
        {K::RegistryEntry, "HKEY_CURRENT_USER||K||V", {"HKEY_CURRENT_USER", "K", "V", "", ""}},
        {K::Service, "Svc||bin\\svc.exe", {"Svc", "bin\\svc.exe", "0", ""}},
        {K::Service, "Svc||bin\\svc.exe||1||x", {"Svc", "bin\\svc.exe", "1", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitManifestValue(c.kind, c.value), c.fields) << c.value;
    EXPECT_EQ(SplitCommaList("base,,db,"), (TextList{"base", "db"}));
}

TEST_F(ManifestTest, PackagesWithoutTheirLanguagesManifestGetTheDefault) {
    const std::string manifest = "[general]\r\nclient=client\\Tools||tip||3\r\nservice1=Svc||bin\\svc.exe\r\n";
    ASSERT_TRUE(MakeZip(".\\package\\a-1.0.zip", {{"bin/", ""}, {"manifest.ini", manifest}}));
    ASSERT_TRUE(MakeZip(".\\package\\b-2.0.zip", {{"Manifest.ini", manifest}, {"cfg/manifest.ini", manifest}}));
    TempRoot::Write(".\\package\\c-3.0.zip", "not a zip");
    ManifestMap map{{"c-3.0.zip", {"already there"}}};

    EXPECT_EQ(helper().LoadPackageManifests(".\\package", map), -2);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map["a-1.0.zip"][kManifestClient], "client\\Tools||tip||3");
    EXPECT_EQ(map["a-1.0.zip"][kManifestService1], "Svc||bin\\svc.exe");
    EXPECT_EQ(map["b-2.0.zip"][kManifestClient], "client\\b-2.0||b-2.0||3");
    EXPECT_EQ(map["b-2.0.zip"].size(), 36u);
    EXPECT_EQ(map["c-3.0.zip"], TextList{"already there"});
    // Unpacked into the installer's own folder for the install folder, never into the install folder itself.
    EXPECT_TRUE(TempRoot::Exists(RunJournal::PlanFolder("D:\\P\\") + "manifest.ini"));
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\temp"));

    Language = "en";
    ManifestMap english;
    EXPECT_EQ(helper().LoadPackageManifests(".\\package", english), -2);
    EXPECT_EQ(english["a-1.0.zip"][kManifestClient], "client\\a-1.0||a-1.0||3");
    ManifestMap none;
    EXPECT_EQ(helper().LoadPackageManifests(".\\nothing", none), 0);
}

TEST_F(ManifestTest, APatchWithoutManifestEndsThePatchLoading) {
    ASSERT_TRUE(
        MakeZip(".\\patch\\5.4.0.1.zip", {{"manifest.ini", "[general]\r\nexefile1=up.py\r\nproductname=Plant\r\n"}}));
    ASSERT_TRUE(MakeZip(".\\patch\\5.4.0.2.zip", {{"readme.txt", "x"}}));
    ASSERT_TRUE(MakeZip(".\\patch\\5.4.0.3.zip", {{"manifest.ini", "[general]\r\n"}}));
    ManifestMap map;
    EXPECT_EQ(helper().LoadPatchManifests(".\\patch", map), -1);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map["5.4.0.1.zip"][kManifestExeFile1], "up.py");

    std::string name = "unchanged";
    EXPECT_EQ(helper().ReadPackageProductName(".\\patch", name), 0);
    EXPECT_EQ(name, "Plant");
    EXPECT_EQ(helper().ReadPackageProductName(".\\nothing", name), 0);
    EXPECT_EQ(name, "Plant");
}

TEST_F(ManifestTest, WithoutAnInstallFolderManifestsGoBelowTheProgramFolder) {
    InstallDir.clear();
    ASSERT_TRUE(MakeZip(".\\package\\a.zip", {{"manifest.ini", "[general]\r\nserver=S||t||1\r\n"}}));
    ManifestMap map;
    helper().LoadPackageManifests(".\\package", map);
    EXPECT_EQ(map["a.zip"][kManifestServer], "S||t||1");
    EXPECT_TRUE(TempRoot::Exists(".\\temp\\manifest.ini"));
}

}  // namespace
