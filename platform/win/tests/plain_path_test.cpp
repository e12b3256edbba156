#include "zv/win/plain_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "zv/win/error.h"
#include "zv/win/file.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

// What happens at D:\f (a file "old") after its identity was taken, and whether it is still known by it.
struct Change {
    const char* name;
    std::function<void()> make;
    bool same;
};

const Change kChanges[] = {
    {"Nothing", [] {}, true},
    // A changed read-only mark changes the file's change time: the file may have been anything in between.
    {"ReadOnlyMark", [] { ASSERT_TRUE(SetReadOnly("D:\\f", true)); }, false},
    {"WrittenSince", [] { TempRoot::Write("D:\\f", "newer"); }, false},
    // Its own bytes written again in place, the size and the write time set back: only the change time tells.
    {"RewrittenWithTheSameSizeAndWriteTime",
     [] {
         const auto written = fs::last_write_time(TempRoot::Linux("D:\\f"));
         TempRoot::Write("D:\\f", "new");
         fs::last_write_time(TempRoot::Linux("D:\\f"), written);
     },
     false},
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
         ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\g"), "D:\\f"));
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

    ASSERT_TRUE(TempRoot::Link("/dev/zero", "D:\\zero"));
    EXPECT_EQ(IdentityOf("D:\\zero").kind, EntryKind::Link);
    EXPECT_EQ(IdentityOf("D:\\missing").kind, EntryKind::None);
    EXPECT_EQ(IdentityOf(std::string("D:\\moved\0", 9)).kind, EntryKind::Other);

    for (const char* text :
         {"", "x1.2.3.4.5", "f1.2.3.4", "f1.2.3.4.5 ", "f1.2.3.4.5.", "f1.2.3.4.5.6.7", "f1..3.4.5", "d-1.2.3.4.5"})
        EXPECT_FALSE(ParseIdentity(text)) << text;
    // One of a record kept before the time of making was: without one.
    EXPECT_EQ(ParseIdentity("f1.2.3.4.5"), (FileIdentity{EntryKind::File, 1, 2, 3, 4, 5, 0}));
}

// A file recorded while it was still being written is known by itself alone, not by another file made later on its
// index; a moved one but for its change time.
TEST(FileIdentity, AFileBeingWrittenIsKnownByItselfAndAMovedOneButForItsChangeTime) {
    TempRoot root;
    TempRoot::Write("D:\\f", "");
    const FileIdentity made = IdentityOf("D:\\f");
    const FileIdentity writing = WritingIdentity(made);
    EXPECT_EQ(ParseIdentity(IdentityText(writing)), writing);
    TempRoot::Write("D:\\f", "the bytes");
    EXPECT_TRUE(StillIs(writing, IdentityOf("D:\\f")));
    EXPECT_FALSE(StillIs(made, IdentityOf("D:\\f")));
    TempRoot::Write("D:\\g", "another");
    EXPECT_FALSE(StillIs(writing, IdentityOf("D:\\g")));
    ASSERT_TRUE(CreateDirectory("D:\\d"));
    EXPECT_FALSE(StillIs(WritingIdentity(IdentityOf("D:\\d")), IdentityOf("D:\\d")));
    ASSERT_TRUE(DeleteFile("D:\\f"));
    TempRoot::Write("D:\\f", "a new file");
    if (made.makeTime != 0) {
        EXPECT_FALSE(StillIs(writing, IdentityOf("D:\\f"))) << "made later, on whichever index";
    }

    const FileIdentity before = IdentityOf("D:\\g");
    ASSERT_TRUE(MoveFile("D:\\g", "D:\\h", false));
    EXPECT_TRUE(SameMoved(before, IdentityOf("D:\\h")));
    TempRoot::Write("D:\\h", "changed");
    EXPECT_FALSE(SameMoved(before, IdentityOf("D:\\h")));
}

}  // namespace
}  // namespace zv::win
