#include "zv/win/plain_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "zv/win/error.h"
#include "zv/win/file.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

void Link(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(target.c_str(), TempRoot::Linux(link).c_str()), 0);
}

// What happens at D:\f (a file "old") after its identity was taken, and whether it is still known by it.
struct Change {
    const char* name;
    std::function<void()> make;
    bool same;
};

const Change kChanges[] = {
    {"Nothing", [] {}, true},
    {"ReadOnlyMark", [] { ASSERT_TRUE(SetReadOnly("D:\\f", true)); }, true},
    {"WrittenSince", [] { TempRoot::Write("D:\\f", "newer"); }, false},
    {"ReplacedByAnother",
     [] {
         ASSERT_TRUE(DeleteFile("D:\\f"));
         TempRoot::Write("D:\\f", "another");
     },
     false},
    {"ReplacedByAFolder",
     [] {
         ASSERT_TRUE(DeleteFile("D:\\f"));
         ASSERT_TRUE(CreateDirectory("D:\\f"));
     },
     false},
    {"ReplacedByALinkToIt",
     [] {
         ASSERT_TRUE(MoveFile("D:\\f", "D:\\g", false));
         Link(TempRoot::Linux("D:\\g"), "D:\\f");
     },
     false},
    {"Removed", [] { ASSERT_TRUE(DeleteFile("D:\\f")); }, false},
};

class FileIdentityTest : public ::testing::TestWithParam<Change> {};

TEST_P(FileIdentityTest, KnowsAFileAgainOnlyWhileItIsTheSame) {
    TempRoot root;
    TempRoot::Write("D:\\f", "old");
    const FileIdentity before = IdentityOf("D:\\f");
    ASSERT_EQ(before.kind, EntryKind::File);
    GetParam().make();
    EXPECT_EQ(IdentityOf("D:\\f") == before, GetParam().same);
    EXPECT_EQ(ParseIdentity(IdentityText(before)), before);
}

INSTANTIATE_TEST_SUITE_P(Changes, FileIdentityTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileIdentity, KnowsAFolderByItselfAndALinkAsALink) {
    TempRoot root;
    ASSERT_TRUE(CreateDirectory("D:\\d"));
    const FileIdentity folder = IdentityOf("D:\\d");
    EXPECT_EQ(folder.kind, EntryKind::Folder);
    TempRoot::Write("D:\\d\\inside.txt", "x");
    ASSERT_TRUE(MoveFile("D:\\d", "D:\\moved", false));
    EXPECT_EQ(IdentityOf("D:\\moved"), folder) << "what it holds and where it stands do not change a folder";

    Link("/dev/zero", "D:\\zero");
    EXPECT_EQ(IdentityOf("D:\\zero").kind, EntryKind::Link);
    EXPECT_EQ(IdentityOf("D:\\missing").kind, EntryKind::None);
    EXPECT_EQ(IdentityOf(std::string("D:\\moved\0", 9)).kind, EntryKind::Other);

    for (const char* text : {"", "x1.2.3.4", "f1.2.3", "f1.2.3.4 ", "f1.2.3.4.5", "f1..3.4", "d-1.2.3.4"})
        EXPECT_FALSE(ParseIdentity(text)) << text;
}

TEST(PlainPath, NoLinkOrFileMayStandOnTheWay) {
    TempRoot root;
    TempRoot::Write("D:\\P\\a\\b.txt", "b");
    TempRoot::Write("D:\\outside\\x.txt", "x");
    Link(TempRoot::Linux("D:\\outside"), "D:\\P\\lnk");

    EXPECT_TRUE(IsPlainBelow("D:\\P\\", "D:\\P\\a\\b.txt"));
    EXPECT_TRUE(IsPlainBelow("D:\\P", "D:\\P\\lnk")) << "the last part is not looked at";
    EXPECT_TRUE(IsPlainBelow("D:\\P", "D:\\P\\gone\\deeper\\c.txt")) << "missing levels can be made";
    EXPECT_FALSE(IsPlainBelow("D:\\P", "D:\\P\\lnk\\x.txt"));
    EXPECT_FALSE(IsPlainBelow("D:\\P", "D:\\P\\a\\b.txt\\c"));
    EXPECT_FALSE(IsPlainBelow("D:\\P", "D:\\P\\..\\outside\\x.txt"));
    EXPECT_FALSE(IsPlainBelow("D:\\P", "D:\\P"));
    EXPECT_FALSE(IsPlainBelow("D:\\P", "D:\\Px\\y"));
    EXPECT_FALSE(IsPlainBelow("D:\\P", std::string("D:\\P\\\0\\x", 8)));

    EXPECT_TRUE(CreateFolderLevels("D:\\P", "D:\\P\\new\\deeper\\c.txt"));
    EXPECT_EQ(IdentityOf("D:\\P\\new\\deeper").kind, EntryKind::Folder);
    EXPECT_FALSE(CreateFolderLevels("D:\\P", "D:\\P\\lnk\\made\\c.txt"));
    EXPECT_FALSE(fs::exists(TempRoot::Linux("D:\\outside\\made")));
}

TEST(PlainPath, OnlyAPlainFileOfBoundedSizeIsRead) {
    using namespace std::chrono_literals;
    TempRoot root;
    TempRoot::Write("D:\\small", "0123456789");
    ASSERT_EQ(mkfifo(TempRoot::Linux("D:\\pipe").c_str(), 0600), 0);
    Link("/dev/zero", "D:\\zero");
    Link(TempRoot::Linux("D:\\small"), "D:\\small-link");

    EXPECT_EQ(ReadPlainFile("D:\\small", 10), "0123456789");
    EXPECT_FALSE(ReadPlainFile("D:\\small", 9));
    const auto start = std::chrono::steady_clock::now();
    for (const char* refused : {"D:\\pipe", "D:\\zero", "D:\\small-link", "D:\\missing", "D:\\"})
        EXPECT_FALSE(ReadPlainFile(refused, 1 << 20)) << refused;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "no wait for a writer";
}

TEST(PlainPath, ACopyTakesThePlaceOfNothing) {
    TempRoot root;
    TempRoot::Write("D:\\from", "bytes");
    ASSERT_TRUE(SetReadOnly("D:\\from", true));
    TempRoot::Write("D:\\there", "the user's");
    Link(TempRoot::Linux("D:\\elsewhere"), "D:\\dangling");
    Link(TempRoot::Linux("D:\\there"), "D:\\from-link");

    ASSERT_TRUE(CopyFileToNew("D:\\from", "D:\\to"));
    EXPECT_EQ(TempRoot::Read("D:\\to"), "bytes");
    EXPECT_TRUE(IsReadOnly("D:\\to"));
    for (const char* taken : {"D:\\there", "D:\\dangling", "D:\\to"}) {
        EXPECT_FALSE(CopyFileToNew("D:\\from", taken)) << taken;
        EXPECT_EQ(GetLastError(), kErrorAlreadyExists) << taken;
    }
    EXPECT_EQ(TempRoot::Read("D:\\there"), "the user's");
    EXPECT_FALSE(fs::exists(TempRoot::Linux("D:\\elsewhere")));
    EXPECT_FALSE(CopyFileToNew("D:\\from-link", "D:\\new")) << "a link is not copied through";
    EXPECT_FALSE(fs::exists(TempRoot::Linux("D:\\new")));
}

}  // namespace
}  // namespace zv::win
