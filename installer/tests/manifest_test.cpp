#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "child_run.h"
#include "installer_fixture.h"
#include "quillset/install_folder.h"
#include "quillset/plan_folder.h"
#include "quillset/run_journal.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using zv::win::testing::TempRoot;

// The installer's own folder for runs into D:\P\, beside their record, and how many entries it holds.
std::string StoreFolder() { return fs::path(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))).parent_path(); }
size_t StoreEntries() {
    std::error_code error;
    return static_cast<size_t>(std::distance(fs::directory_iterator(StoreFolder(), error), fs::directory_iterator()));
}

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
    // Unpacked into a folder of the reading's own in the installer's folder for the install folder, which goes with
    // the reading, and so does the installer's folder that no installer holds; never into the install folder itself.
    EXPECT_FALSE(fs::exists(StoreFolder()));
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\temp"));

    Language = "en";
    ManifestMap english;
    EXPECT_EQ(helper().LoadPackageManifests(".\\package", english), -2);
    EXPECT_EQ(english["a-1.0.zip"][kManifestClient], "client\\a-1.0||a-1.0||3");
    ManifestMap none;
    EXPECT_EQ(helper().LoadPackageManifests(".\\nothing", none), 0);
}

// Two installers read the manifests for one install folder at once, and a run begins there: each reading keeps its
// own files until it ends; what the reading of an installer ended as it read left goes when the run begins.
TEST_F(ManifestTest, ReadingsForOneInstallFolderKeepTheirOwnFiles) {
    RunInChild([]() -> int {
        const PlanFolder ended("D:\\P\\");
        TempRoot::Write(ended.Path() + "manifest.ini", "an ended installer's");
        _exit(0);  // ended as it read
    });
    std::optional<PlanFolder> first(std::in_place, "D:\\P\\");
    const PlanFolder second("D:\\P\\");
    ASSERT_FALSE(first->Path().empty());
    ASSERT_NE(first->Path(), second.Path());
    TempRoot::Write(first->Path() + "manifest.ini", "first");
    TempRoot::Write(second.Path() + "manifest.ini", "second");
    ASSERT_EQ(StoreEntries(), 3u);
    PlanFolder::RemoveLeft("D:\\P\\");  // a run begins
    EXPECT_EQ(StoreEntries(), 2u) << "the ended installer's folder went";
    EXPECT_EQ(TempRoot::Read(first->Path() + "manifest.ini"), "first");
    EXPECT_EQ(TempRoot::Read(second.Path() + "manifest.ini"), "second");
    first.reset();
    EXPECT_EQ(TempRoot::Read(second.Path() + "manifest.ini"), "second");
    EXPECT_EQ(StoreEntries(), 1u);
}

// An installer ended as its selection page read the manifests, started again for the folder, reads them and is
// cancelled: nothing of either reading is left in the installer's folder for the install folder, nor the folder.
TEST_F(ManifestTest, AReadingEndedAsItReadLeavesNothingOnceTheFolderIsLetGo) {
    RunInChild([]() -> int {
        InstallFolderHold page;
        std::string refusal;
        if (!page.Take("D:\\P\\", refusal)) return 1;
        const PlanFolder ended("D:\\P\\");
        TempRoot::Write(ended.Path() + "manifest.ini", "an ended installer's");
        _exit(0);  // ended as it read
    });
    ASSERT_EQ(StoreEntries(), 1u);
    {
        InstallFolderHold page;
        std::string refusal;
        ASSERT_TRUE(page.Take("D:\\P\\", refusal)) << refusal;
        const PlanFolder reading("D:\\P\\");
        TempRoot::Write(reading.Path() + "manifest.ini", "this installer's");
    }
    EXPECT_FALSE(fs::exists(StoreFolder()));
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

// Before an install folder is chosen (an upgrade reads the product's name from its patches to find its installation),
// the manifests are unpacked in a folder of the reading's own in the installer's program data, never in the
// installer's folder, and it goes with the reading; so does one that an installer ended as it read left there.
TEST_F(ManifestTest, WithoutAnInstallFolderManifestsLeaveNothingInTheInstallersFolder) {
    RunInChild([]() -> int {
        const PlanFolder reading("");
        TempRoot::Write(reading.Path() + "manifest.ini", "an ended installer's");
        _exit(0);  // ended as it read
    });
    InstallDir.clear();
    ASSERT_TRUE(MakeZip(".\\package\\a.zip", {{"manifest.ini", "[general]\r\nserver=S||t||1\r\n"}}));
    ASSERT_TRUE(MakeZip(".\\patch\\5.4.0.1.zip", {{"manifest.ini", "[general]\r\nproductname=Plant\r\n"}}));
    const std::string setup = TempRoot::Linux(".\\"), home = TempRoot::Linux("C:\\ProgramData\\Quillset");
    const auto listing = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(folder, error))
            names.push_back(entry.path().lexically_relative(folder));
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = listing(setup);
    ASSERT_FALSE(listing(home).empty());

    ManifestMap packages, patches;
    helper().LoadPackageManifests(".\\package", packages);
    EXPECT_EQ(packages["a.zip"][kManifestServer], "S||t||1");
    EXPECT_EQ(helper().LoadPatchManifests(".\\patch", patches), 0);
    EXPECT_EQ(patches.size(), 1u);
    std::string name;
    EXPECT_EQ(helper().ReadPackageProductName(".\\patch", name), 0);
    EXPECT_EQ(name, "Plant");
    EXPECT_EQ(listing(setup), before);
    EXPECT_EQ(listing(home), std::vector<std::string>{});
}

}  // namespace
