/*
 * Builds small archives with MakeZip, unpacks them through helper() and compares the files, the
 * returned code and the install log. The calls range from a list of packages with progress,
 * through one whole archive, to a single named entry. Unpacking a whole archive goes on after an
 * entry fails and still returns a failure code, so tests look both for the code and for the
 * entries that arrived all the same. Tests that read the log open it first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer_fixture.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using zv::win::testing::TempRoot;

class ZipTest : public InstallerTest {
protected:
    // Records what the extraction shows on the progress page.
    struct Progress : IExtractProgress {
        // Texts and positions are kept in call order but in separate lists, so their interleaving
        // is not recorded.
        void SetStatusText(const std::string& text) override { texts.push_back(text); }
        void SetPosition(int position) override { positions.push_back(position); }
        std::vector<std::string> texts;
        std::vector<int> positions;
    };
};

TEST_F(ZipTest, EntriesBecomeFilesAndFoldersBelowThePackagesFolder) {
    std::string big(100000, '\0');
    // The values lie between 0 and 250 and repeat every 251 bytes, starting 0, 138, 25. That
    // period does not line up with power-of-two buffers, so a dropped or repeated block would
    // show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
    ASSERT_TRUE(MakeZip(".\\package\\tools-1.2.zip", {{"bin/tool.exe", "tool"},
                                                      {"docs/", ""},
                                                      {"数据/表.txt", "utf8"},
                                                      {"\xB1\xED.txt", "cp936 name"},
                                                      {"big.bin", big}}));
    // ExtractZip adds a folder with the archive's full name, .zip included, and supplies the
    // separator that D:\P\temp lacks.
    EXPECT_EQ(helper().ExtractZip(".\\package\\", "D:\\P\\temp", "tools-1.2.zip"), 0);
    const std::string dir = "D:\\P\\temp\\tools-1.2.zip\\";
    EXPECT_EQ(TempRoot::Read(dir + "bin\\tool.exe"), "tool");
    EXPECT_TRUE(std::filesystem::is_directory(TempRoot::Linux(dir + "docs")));
    EXPECT_EQ(TempRoot::Read(dir + "数据\\表.txt"), "utf8");
    EXPECT_EQ(TempRoot::Read(dir + "??.txt"), "cp936 name") << "bytes that are not UTF-8 become question marks";
    EXPECT_EQ(TempRoot::Read(dir + "big.bin"), big);

    ASSERT_TRUE(MakeZip(".\\patch\\Python3.zip", {{"python.exe", "py"}}));
    // ExtractZipTo puts the entries straight into the target, with no folder for the archive.
    EXPECT_EQ(helper().ExtractZipTo(".\\patch\\", "D:\\P\\patch", "Python3.zip"), 0);
    EXPECT_EQ(TempRoot::Read("D:\\P\\patch\\python.exe"), "py");
}

TEST_F(ZipTest, NamesThatDoNotFitTheNameBufferAreRefusedNeverCut) {
    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));
    const std::string fits = "abcd/" + std::string(254, 'n');  // 259 bytes, the most the buffer holds
    // This name has 263 bytes. Cut at 259 it would end in /deeper, a believable file name that has
    // lost its extension.
    const std::string deeper = "e/" + std::string(250, 'e') + "/deeper.txt";
    const std::vector<std::string> tooLong = {fits + "x", "abcd/" + std::string(295, 'n'), deeper};
    std::vector<ZipEntry> entries{{fits, "fits"}};
    for (const auto& name : tooLong) entries.push_back({name, "long"});
    ASSERT_TRUE(MakeZip(".\\long.zip", entries));

    EXPECT_EQ(helper().ExtractZipTo(".\\", "D:\\T", "long.zip"), kZipNameTooLong);
    EXPECT_EQ(TempRoot::Read("D:\\T\\abcd\\" + std::string(254, 'n')), "fits");
    EXPECT_FALSE(TempRoot::Exists("D:\\T\\e")) << "nothing lands under a cut name";
    std::string log = LogBytes();
    // The log shows the first 259 bytes. The first two names share theirs, which are also the
    // whole of fits, so their lines are alike.
    for (const auto& name : tooLong)
        EXPECT_NE(log.find(ErrorLine(std::string(kTextEntryNameTooLong) + name.substr(0, 259))), std::string::npos);
    // A cut name never matches a wanted one.
    EXPECT_EQ(helper().ExtractZipEntry(".\\long.zip", "D:\\U", deeper.substr(0, 259)), kZipMissingArgument);
    // Still found, although two longer names begin with the same 259 bytes.
    EXPECT_EQ(helper().ExtractZipEntry(".\\long.zip", "D:\\U", fits), 0);
}

TEST_F(ZipTest, AnEmptyZipCreatesNothing) {
    ASSERT_TRUE(MakeZip(".\\package\\empty.zip", {}));
    // The zip library does not open an archive without entries.
    EXPECT_EQ(helper().ExtractZip(".\\package\\", "D:\\P\\temp\\", "empty.zip"), kZipCannotOpen);
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\temp\\empty.zip"));
}

TEST_F(ZipTest, ReadOnlyTargetsAreReplacedAndTargetsInUseFailAlone) {
    ASSERT_TRUE(MakeZip(".\\p.zip", {{"ro.txt", "new"}, {"busy.exe", "new"}, {"last.txt", "new"}}));
    // The read-only target has another name elsewhere, which keeps its mark and bytes.
    TempRoot::Write("D:\\elsewhere.txt", "old");
    zv::win::SetReadOnly("D:\\elsewhere.txt", true);
    fs::create_directories(TempRoot::Linux("D:\\T"));
    // Both names lead to one file, so writing into ro.txt in place would change elsewhere.txt as
    // well. The target has to be unlinked and made anew, which also leaves the read-only mark with
    // the old file.
    fs::create_hard_link(TempRoot::Linux("D:\\elsewhere.txt"), TempRoot::Linux("D:\\T\\ro.txt"));
    TempRoot::Write("D:\\T\\busy.exe", "old");
    zv::win::HoldFileForTesting("D:\\T\\busy.exe", zv::win::FileUse::InUse);
    EXPECT_EQ(helper().ExtractZipTo(".\\", "D:\\T", "p.zip"), kZipCannotCreate) << "a file left out fails the zip";
    EXPECT_EQ(TempRoot::Read("D:\\T\\ro.txt"), "new");
    EXPECT_FALSE(zv::win::IsReadOnly("D:\\T\\ro.txt"));
    EXPECT_EQ(TempRoot::Read("D:\\elsewhere.txt"), "old");
    EXPECT_TRUE(zv::win::IsReadOnly("D:\\elsewhere.txt"));
    EXPECT_EQ(TempRoot::Read("D:\\T\\busy.exe"), "old");
    EXPECT_EQ(TempRoot::Read("D:\\T\\last.txt"), "new");
    EXPECT_EQ(helper().ExtractZipEntry(".\\p.zip", "D:\\T", "busy.exe"), kZipCannotCreate);
}

TEST_F(ZipTest, EntriesThatWouldLeaveTheTargetAreRefusedAndLogged) {
    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));
    // These names climb above the target or name a drive, with either separator. For example,
    // a/../../up.txt goes down one step and up two, so it ends one level above.
    const std::vector<std::string> hostile = {"../evil.txt",  "C:/drive.txt",       "a/../../up.txt",
                                              "..\\back.txt", "sub\\..\\..\\x.txt", "/../root.txt"};
    std::vector<ZipEntry> entries{{"good.txt", "ok"}, {"/abs.txt", "in"}, {"\\\\two\\lead.txt", "in"}};
    for (const auto& name : hostile) entries.push_back({name, "bad"});
    ASSERT_TRUE(MakeZip(".\\h.zip", entries));
    // The target lies two folders below D:\P, so a file that climbed one level out would still be
    // inside the temporary root, where the scan below finds it by its content.
    EXPECT_EQ(helper().ExtractZipTo(".\\", "D:\\P\\x\\y", "h.zip"), kZipUnsafeName);
    EXPECT_EQ(TempRoot::Read("D:\\P\\x\\y\\good.txt"), "ok");
    // Leading separators only say that the name starts at the target folder.
    EXPECT_EQ(TempRoot::Read("D:\\P\\x\\y\\abs.txt"), "in");
    EXPECT_EQ(TempRoot::Read("D:\\P\\x\\y\\two\\lead.txt"), "in");
    for (const auto& name : hostile)
        EXPECT_EQ(helper().ExtractZipEntry(".\\h.zip", "D:\\P\\x\\y", name), kZipUnsafeName) << name;

    std::size_t files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(root_.path()))
        if (e.is_regular_file() && TempRoot::Read(zv::win::ToWindowsPath(e.path().string())) == "bad") ++files;
    EXPECT_EQ(files, 0u);
    std::string log = LogBytes();
    for (const auto& name : hostile) {
        const std::string shown = name[0] == '/' ? name.substr(1) : name;
        EXPECT_NE(log.find(ErrorLine(std::string(kTextEntryOutsideTarget) + shown)), std::string::npos) << name;
    }
}

TEST_F(ZipTest, ArchiveAndEntryErrorsHaveTheirCodes) {
    ASSERT_TRUE(MakeZip(".\\m.zip", {{"MANIFEST.INI", "x"}, {"cfg/manifest.ini", "x"}}));
    TempRoot::Write(".\\broken.zip", "PK but not really a zip file");
    // The first case shows that an entry is matched by its full stored path and by case:
    // manifest.ini equals neither MANIFEST.INI nor cfg/manifest.ini. An entry that is not found
    // shares its code with a missing argument.
    struct Case {
        std::string zip, target, entry;
        int result;
    } cases[] = {
        {".\\m.zip", "D:\\T", "manifest.ini", kZipMissingArgument},
        {".\\m.zip", "", "MANIFEST.INI", kZipMissingArgument},
        {"", "D:\\T", "MANIFEST.INI", kZipMissingArgument},
        {".\\missing.zip", "D:\\T", "MANIFEST.INI", kZipCannotOpen},
        {".\\broken.zip", "D:\\T", "MANIFEST.INI", kZipCannotOpen},
        {".\\m.zip", "D:\\T", "MANIFEST.INI", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helper().ExtractZipEntry(c.zip, c.target, c.entry), c.result) << c.zip << c.entry;
    EXPECT_FALSE(TempRoot::Exists("D:\\T\\cfg"));
    EXPECT_EQ(helper().ExtractZip(".\\", "D:\\T", "missing.zip"), kZipCannotOpen);
}

TEST_F(ZipTest, PackagesReportProgressAndLogTheirFailures) {
    ASSERT_TRUE(MakeZip(".\\package\\b.zip", {{"b.txt", "b"}}));
    ASSERT_TRUE(MakeZip(".\\package\\c.zip", {{"c.txt", "c"}}));
    ASSERT_TRUE(InstallLog.Open(InstallDir + "installlog.txt", true));
    Progress progress;
    int position = 5;
    // One position is shown for each package, and the counter moves on even for a.zip, which does
    // not exist: 5, 6 and 7 are reported and 8 is left for the caller.
    EXPECT_EQ(
        helper().ExtractPackages(".\\package\\", "D:\\P\\temp\\", {"a.zip", "b.zip", "c.zip"}, &progress, position),
        kZipCannotOpen)
        << "a package that failed fails the extraction, wherever it stands";
    EXPECT_EQ(position, 8);
    EXPECT_EQ(progress.positions, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"正在解压a.zip", "正在解压b.zip", "正在解压c.zip"}));
    EXPECT_EQ(TempRoot::Read("D:\\P\\temp\\c.zip\\c.txt"), "c");
    EXPECT_EQ(LogBytes(), ErrorLine("解压a.zip失败"));

    position = 1;
    EXPECT_EQ(helper().ExtractPackages(".\\package\\", "D:\\P\\temp\\", {"b.zip", "x.zip"}, &progress, position),
              kZipCannotOpen);
    // With no packages there is nothing to fail, so the result is 0.
    EXPECT_EQ(helper().ExtractPackages(".\\package\\", "D:\\P\\temp\\", {}, &progress, position), 0);
}

}  // namespace
