// Damaged packages: an entry is extracted whole or not at all, with its reason in the install log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>

#include "installer_fixture.h"
#include "unzip_reference.h"
#include "zip_writer.h"

namespace {

using zv::win::testing::TempRoot;

// Header fields of the first entry: offsets in its local header and in its central directory header.
struct Field {
    size_t local, central;
};
// The central header has two more bytes before these fields, so its offsets are the local ones
// plus 2.
constexpr Field kCrc{14, 16}, kCompressedSize{18, 20}, kSize{22, 24};

class DamagedZipTest : public InstallerTest {
protected:
    DamagedZipTest() { InstallLog.Open(InstallDir + "installlog.txt", true); }

    // The archive's bytes, to be damaged and written back.
    static std::string Bytes(const std::string& zip) { return TempRoot::Read(zip); }

    // memcpy allows for an unaligned offset. The four bytes are taken in the host's order, which
    // matches the zip format on little-endian machines.
    static uint32_t Get(const std::string& bytes, size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    static void Set(std::string& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    // Takes the first signature in the archive, so it holds only while no packed data before it
    // contains these four bytes.
    static size_t Central(const std::string& bytes) { return bytes.find("PK\x01\x02"); }
    // Changes a field of the first entry in both of its headers.
    static void SetField(std::string& bytes, Field f, uint32_t v) {
        // Both copies change together so that the entry fails for the damage itself and not for
        // headers that disagree. GetField can then read just the local one.
        Set(bytes, f.local, v);
        Set(bytes, Central(bytes) + f.central, v);
    }
    static uint32_t GetField(const std::string& bytes, Field f) { return Get(bytes, f.local); }
};

TEST_F(DamagedZipTest, DamagedEntriesFailWithTheirReasonAndLeaveNoPartialFile) {
    const std::string data = TextLikeBytes(200000, 3);
    ASSERT_TRUE(MakeZip(".\\pristine.zip", {{"big.bin", data}, {"after.txt", "after"}}));
    const std::string pristine = Bytes(".\\pristine.zip");
    const uint32_t compressed = GetField(pristine, kCompressedSize);
    // The fixed part of the local header is 30 bytes, the name big.bin is 7, and the extra field's
    // length is a little-endian pair at 28 and 29. Without an extra field the data starts at 37.
    const size_t dataStart = 30 + std::strlen("big.bin") + (pristine[28] | pristine[29] << 8);

    // Declaring 250000 for 200000 bytes makes the data run out, as halving the packed size does,
    // so reading fails. Declaring 150000 ends the read early with a checksum over part of the
    // data, a mismatch like those from the flipped bit and the overwritten bytes. The damage
    // functions are plain function pointers and cannot capture, so size and offset arrive as
    // arguments.
    struct Case {
        const char* name;
        void (*damage)(std::string&, uint32_t compressed, size_t dataStart);
        int result;
        std::string_view reason;
    } cases[] = {
        {"checksum", [](std::string& b, uint32_t, size_t) { SetField(b, kCrc, GetField(b, kCrc) ^ 1); },
         -105 /* the reader's checksum error */, kTextEntryChecksum},
        {"declares more than it holds", [](std::string& b, uint32_t, size_t) { SetField(b, kSize, 250000); },
         kZipReadFailed, kTextEntryDamaged},
        {"declares less than it holds", [](std::string& b, uint32_t, size_t) { SetField(b, kSize, 150000); }, -105,
         kTextEntryChecksum},
        {"data cut short", [](std::string& b, uint32_t c, size_t) { SetField(b, kCompressedSize, c / 2); },
         kZipReadFailed, kTextEntryDamaged},
        {"data overwritten",
         [](std::string& b, uint32_t c, size_t at) { std::memset(b.data() + at + c / 2, 0x5A, 64); }, -105,
         kTextEntryChecksum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = pristine;
        c.damage(bytes, compressed, dataStart);
        TempRoot::Write(".\\damaged.zip", bytes);
        // An older file of the same name is not kept: after the failure the name is gone.
        TempRoot::Write("D:\\T\\big.bin", "an older file");
        // Removed so that finding it below proves this round's extraction. Reopening the log
        // likewise limits the comparison to this round's lines.
        std::filesystem::remove(TempRoot::Linux("D:\\T\\after.txt"));
        InstallLog.Open(InstallDir + "installlog.txt", true);

        EXPECT_EQ(helper().ExtractZipTo(".\\", "D:\\T", "damaged.zip"), c.result);
        EXPECT_FALSE(TempRoot::Exists("D:\\T\\big.bin")) << "no partial file";
        EXPECT_EQ(TempRoot::Read("D:\\T\\after.txt"), "after") << "the other entries are still extracted";
        EXPECT_EQ(LogBytes(), ErrorLine(std::string(c.reason) + "big.bin"));
        EXPECT_EQ(helper().ExtractZipEntry(".\\damaged.zip", "D:\\U", "big.bin"), c.result);
        EXPECT_FALSE(TempRoot::Exists("D:\\U\\big.bin"));
    }
}

TEST_F(DamagedZipTest, EntriesThatCollideWithWhatIsThereFailAndKeepIt) {
    // The order of the entries decides: a is a file when a/b.txt and a/ want a folder there, and d
    // is a folder when the entry d wants a file. Whatever came first stays.
    ASSERT_TRUE(MakeZip(".\\c.zip", {{"a", "a file"},
                                     {"a/b.txt", "below a file"},
                                     {"a/", ""},
                                     {"d/x.txt", "x"},
                                     {"d", "a file where a folder is"},
                                     {"ok.txt", "ok"}}));
    EXPECT_EQ(helper().ExtractZipTo(".\\", "D:\\T", "c.zip"), kZipCannotCreate);
    EXPECT_EQ(TempRoot::Read("D:\\T\\a"), "a file");
    EXPECT_EQ(TempRoot::Read("D:\\T\\d\\x.txt"), "x");
    EXPECT_EQ(TempRoot::Read("D:\\T\\ok.txt"), "ok");
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextEntryCannotCreate) + "a/b.txt") +
                              ErrorLine(std::string(kTextEntryCannotCreate) + "a/") +
                              ErrorLine(std::string(kTextEntryCannotCreate) + "d"));
}

TEST_F(DamagedZipTest, AnEntryNamingAFileOfTheSamePackageAgainFailsAndKeepsTheFirst) {
    // Names are compared as paths: sub\b.txt and /sub//b.txt both mean the existing sub/b.txt. The
    // folder entry sub/ does not count as a repeat and logs nothing.
    ASSERT_TRUE(MakeZip(".\\package\\twice.zip", {{"a.txt", "first"},
                                                  {"sub/b.txt", "first b"},
                                                  {"a.txt", "second"},
                                                  {"sub\\b.txt", "second b"},
                                                  {"/sub//b.txt", "third b"},
                                                  {"sub/", ""},
                                                  {"ok.txt", "ok"}}));
    int position = 1;
    EXPECT_EQ(helper().ExtractPackages(".\\package\\", "D:\\P\\temp\\", {"twice.zip"}, nullptr, position),
              kZipCannotCreate);
    const std::string dir = "D:\\P\\temp\\twice.zip\\";
    EXPECT_EQ(TempRoot::Read(dir + "a.txt"), "first");
    EXPECT_EQ(TempRoot::Read(dir + "sub\\b.txt"), "first b");
    EXPECT_EQ(TempRoot::Read(dir + "ok.txt"), "ok");
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextEntryCannotCreate) + "a.txt") +
                              ErrorLine(std::string(kTextEntryCannotCreate) + "sub\\b.txt") +
                              ErrorLine(std::string(kTextEntryCannotCreate) + "sub//b.txt") +
                              ErrorLine(std::string(IDS_EXTRACT) + "twice.zip" + std::string(IDS_FAILED)));
    // Each extraction starts afresh: the package extracted again over its own files gives the same.
    InstallLog.Open(InstallDir + "installlog.txt", true);
    // The a.txt of the run before may be replaced, but the second a.txt within this run may not,
    // so the record of names already written must not outlive one extraction.
    EXPECT_EQ(helper().ExtractZipTo(".\\package\\", "D:\\P\\temp\\twice.zip", "twice.zip"), kZipCannotCreate);
    EXPECT_EQ(TempRoot::Read(dir + "a.txt"), "first");
}

TEST_F(DamagedZipTest, APackageLargerThanTheFreeSpaceWritesNothing) {
    // 16 MiB of zeros pack to less than 64 KiB, so the package itself would fit into the 1 MiB
    // left while its content does not. The check has to go by the unpacked size.
    ASSERT_TRUE(MakeZip(".\\package\\bomb.zip", {{"small.txt", "small"}, {"bomb.bin", std::string(16 << 20, '\0')}}));
    ASSERT_LT(std::filesystem::file_size(TempRoot::Linux(".\\package\\bomb.zip")), 64u << 10);
    zv::win::SetFreeBytesForTesting(1 << 20);
    int position = 1;
    EXPECT_EQ(helper().ExtractPackages(".\\package\\", "D:\\P\\temp\\", {"bomb.zip"}, nullptr, position), kZipNoSpace);
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\temp\\bomb.zip")) << "not even the package's folder";
    EXPECT_EQ(helper().ExtractZipEntry(".\\package\\bomb.zip", "D:\\U", "bomb.bin"), kZipNoSpace);
    EXPECT_FALSE(TempRoot::Exists("D:\\U\\bomb.bin"));
    // A single entry is measured alone: the 5 bytes of small.txt fit although the package as a
    // whole does not.
    EXPECT_EQ(helper().ExtractZipEntry(".\\package\\bomb.zip", "D:\\U", "small.txt"), 0);
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextNoFreeSpace) + ".\\package\\bomb.zip") +
                              ErrorLine(std::string(IDS_EXTRACT) + "bomb.zip" + std::string(IDS_FAILED)) +
                              ErrorLine(std::string(kTextNoFreeSpace) + "bomb.bin"));
}

TEST_F(DamagedZipTest, AWriteThatFailsRemovesThePartialFile) {
    ASSERT_TRUE(MakeZip(".\\w.zip", {{"big.bin", TextLikeBytes(300000, 5)}}));
    // The file-size limit makes writes past 64 KiB fail, as a full disk does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write return an error instead.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit drops, so the process may raise it again without privileges.
    limited.rlim_cur = 64 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept until the limit and the signal handler are restored, so that the checks
    // and their output run under normal conditions.
    int result = helper().ExtractZipTo(".\\", "D:\\T", "w.zip");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result, kZipShortWrite);
    EXPECT_FALSE(TempRoot::Exists("D:\\T\\big.bin"));
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextEntryWriteFailed) + "big.bin"));
}

TEST_F(DamagedZipTest, AnIntactPackageExtractsAsUnzipDoes) {
    ASSERT_TRUE(MakeZip(".\\i.zip", {{"bin/tool.exe", TextLikeBytes(70000, 9)},
                                     {"bin/random.dat", RandomBytes(70000, 9)},
                                     {"docs/", ""},
                                     {"docs/empty.txt", ""}}));
    EXPECT_EQ(helper().ExtractZipTo(".\\", "D:\\mine", "i.zip"), 0);
    // The unzip program sets the expected tree, over data that packs well, data that does not, a
    // folder entry and an empty file.
    ASSERT_TRUE(UnzipWithProgram(TempRoot::Linux(".\\i.zip"), TempRoot::Linux("D:\\unzip"), 30000));
    EXPECT_EQ(TreeDifference(TempRoot::Linux("D:\\mine"), TempRoot::Linux("D:\\unzip")), "");
    EXPECT_EQ(LogBytes(), "");
}

}  // namespace
