/*
 * Runs the path-based file calls on a temporary tree in which D: is a real folder, and compares
 * what they report with what then stands on disk. A test that touches files makes its TempRoot
 * first, because that sets the root the Windows-form paths are resolved against. Failure reasons
 * come from GetLastError, so each is read right after the call that failed. The holds and the
 * forced free space are process state, which TempRoot's destructor resets.
 */
#include "zv/win/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "zv/win/error.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

using testing::TempRoot;

// Gives an empty list for a failed search too, so the tests that expect failure look at the
// optional itself.
std::vector<std::string> Names(const std::optional<std::vector<FindData>>& found) {
    std::vector<std::string> names;
    if (found)
        for (const auto& f : *found) names.push_back(f.name);
    return names;
}

TEST(Files, ListingMatchesWildcardsWithoutCaseInAFixedOrder) {
    TempRoot root;
    for (const char* n : {"b.zip", "A.ZIP", "a.zip.bak", "c.zip", "Tool-1.jar", "tool-2.JAR"})
        TempRoot::Write(std::string("D:\\p\\") + n, "x");
    std::filesystem::create_directories(TempRoot::Linux("D:\\p\\java8"));

    // "a.zip.bak" stays out because the pattern has to match the whole name.
    EXPECT_EQ(Names(FindFiles("D:\\p\\*.zip")), (std::vector<std::string>{"A.ZIP", "b.zip", "c.zip"}));
    // The doubled separator counts once, and "?" takes the one character that differs, "1" or "2".
    EXPECT_EQ(Names(FindFiles("D:\\p\\\\tool-?.jar")), (std::vector<std::string>{"Tool-1.jar", "tool-2.JAR"}));
    // The order ignores case as well: by byte value "Tool-1.jar" would come before "a.zip.bak",
    // since capitals sort lower, but here it follows "java8".
    EXPECT_EQ(Names(FindFiles("D:\\p\\*")), (std::vector<std::string>{".", "..", "A.ZIP", "a.zip.bak", "b.zip", "c.zip",
                                                                      "java8", "Tool-1.jar", "tool-2.JAR"}));
    auto java = FindFiles("D:\\p\\JAVA*");
    ASSERT_TRUE(java);
    EXPECT_TRUE(java->front().directory);

    EXPECT_FALSE(FindFiles("D:\\p\\*.exe")) << "no match fails like the first search";
    EXPECT_FALSE(FindFiles("D:\\missing\\*"));
    EXPECT_FALSE(FindFiles("D:\\p\\")) << "a folder written with a trailing backslash is not found";
    // Without a wildcard the last part is itself the name searched for, so the folder is found as
    // an entry, under its stored spelling "p" and not the "P" asked for.
    EXPECT_EQ(Names(FindFiles("D:\\P")), (std::vector<std::string>{"p"}));
    EXPECT_EQ(Names(FindFiles("D:\\*")), (std::vector<std::string>{".", "..", "p"}));
}

TEST(Files, WildcardsMatchWholeCharacters) {
    // The character before the dot takes three bytes in UTF-8, so a match that went byte by byte
    // would fail here.
    EXPECT_TRUE(WildcardMatch("?.txt", "表.txt"));
    EXPECT_TRUE(WildcardMatch("*pvane*", "Tonel-PVANE-2"));
    EXPECT_FALSE(WildcardMatch("*.zip", "a.zipx"));
    EXPECT_TRUE(WildcardMatch("*", ""));
}

TEST(Files, ReadOnlyFilesRefuseChangesUntilTheAttributeIsCleared) {
    TempRoot root;
    TempRoot::Write("D:\\a.txt", "old");
    TempRoot::Write("D:\\src.txt", "new");
    ASSERT_TRUE(SetReadOnly("D:\\a.txt", true));
    EXPECT_TRUE(IsReadOnly("D:\\a.txt"));
    // The mark on the destination is what refuses the copy; the source is writable.
    EXPECT_FALSE(CopyFile("D:\\src.txt", "D:\\a.txt"));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_FALSE(DeleteFile("D:\\a.txt"));
    EXPECT_EQ(OpenFile("D:\\a.txt", "wb"), nullptr);
    ASSERT_TRUE(SetReadOnly("D:\\a.txt", false));
    EXPECT_TRUE(CopyFile("D:\\src.txt", "D:\\a.txt"));
    EXPECT_EQ(TempRoot::Read("D:\\a.txt"), "new");
}

TEST(Files, FilesInUseCanBeRenamedButNotChanged) {
    TempRoot root;
    TempRoot::Write("D:\\app.exe", "running");
    TempRoot::Write("D:\\new.exe", "new");
    HoldFileForTesting("D:\\app.exe", FileUse::InUse);
    EXPECT_FALSE(CopyFile("D:\\new.exe", "D:\\app.exe"));
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    EXPECT_FALSE(DeleteFile("D:\\app.exe"));
    // Moving the busy file away frees its old path, so the copy below can put the new program
    // there while the old one is still in use under its new name.
    ASSERT_TRUE(MoveFile("D:\\app.exe", "D:\\app.exe.old", false));
    EXPECT_FALSE(DeleteFile("D:\\app.exe.old")) << "the use follows the renamed file";
    EXPECT_TRUE(CopyFile("D:\\new.exe", "D:\\app.exe"));

    TempRoot::Write("D:\\locked.dll", "x");
    // An exclusive hold is stricter than InUse: it refuses the rename too, and asking to replace
    // does not get past it. The refused move must leave its source where it was.
    HoldFileForTesting("D:\\locked.dll", FileUse::Exclusive);
    EXPECT_FALSE(MoveFile("D:\\locked.dll", "D:\\locked.dll.old", false));
    EXPECT_FALSE(MoveFile("D:\\new.exe", "D:\\locked.dll", true));
    EXPECT_TRUE(TempRoot::Exists("D:\\new.exe"));
}

// A log or any file written through OpenFile: a link another user put at its path is not written through.
TEST(Files, AWriterNeverFollowsALinkAtThePath) {
    TempRoot root;
    TempRoot::Write("D:\\target.txt", "root's");
    ASSERT_EQ(symlink(TempRoot::Linux("D:\\target.txt").c_str(), TempRoot::Linux("D:\\log.txt").c_str()), 0);
    // The modes cover truncating, appending and updating. Had "wb" gone through the link, the
    // target would be empty at the check below.
    for (const char* mode : {"wb", "ab", "r+b", "a+"}) EXPECT_EQ(OpenFile("D:\\log.txt", mode), nullptr) << mode;
    EXPECT_EQ(TempRoot::Read("D:\\target.txt"), "root's");
    std::FILE* read = OpenFile("D:\\log.txt", "rb");
    ASSERT_NE(read, nullptr) << "a reader may";
    std::fclose(read);
    std::FILE* f = OpenFile("D:\\new.txt", "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("line", f);
    std::fclose(f);
    EXPECT_EQ(TempRoot::Read("D:\\new.txt"), "line");
}

// A pipe at the path of a log: the writer neither waits for a reader nor writes into it.
TEST(Files, AWriterNeverWaitsAtAPipeAtThePath) {
    TempRoot root;
    const std::string pipe = TempRoot::Linux("D:\\log.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const char* mode : {"wb", "ab", "r+b"}) {
        // Opening a pipe for writing normally blocks until a reader comes. The open runs on its
        // own thread so that the test can put a limit on the wait.
        auto opened = std::async(std::launch::async, [mode] { return OpenFile("D:\\log.txt", mode); });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked open go, so that the test ends and says why.
            int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            // The reading end stays open until get() has the writer's result; the future has to
            // finish before the test can leave this block.
            std::FILE* f = opened.get();
            if (f) std::fclose(f);
            close(reader);
            FAIL() << mode << ": the open waited for a reader of the pipe";
        }
        std::FILE* f = opened.get();
        EXPECT_EQ(f, nullptr) << mode;
        if (f) std::fclose(f);
    }
}

TEST(Files, FolderContentsAreDeletedWithoutFollowingLinks) {
    TempRoot root;
    TempRoot::Write("D:\\keep\\precious.txt", "x");
    TempRoot::Write("D:\\gone\\sub\\a.txt", "x");
    TempRoot::Write("D:\\gone\\ro.txt", "x");
    // DeleteFile refuses a read-only file, but emptying a folder has to remove it all the same.
    SetReadOnly("D:\\gone\\ro.txt", true);
    std::filesystem::create_directory_symlink(TempRoot::Linux("D:\\keep"), TempRoot::Linux("D:\\gone\\link"));

    EXPECT_TRUE(DeleteFolderContents("D:\\gone"));
    EXPECT_TRUE(std::filesystem::is_empty(TempRoot::Linux("D:\\gone")));
    EXPECT_TRUE(TempRoot::Exists("D:\\keep\\precious.txt"));

    TempRoot::Write("D:\\gone\\busy.exe", "x");
    TempRoot::Write("D:\\gone\\other.txt", "x");
    // One file that cannot go makes the result false, yet its neighbour is still deleted: the work
    // does not stop at the first failure.
    HoldFileForTesting("D:\\gone\\busy.exe", FileUse::InUse);
    EXPECT_FALSE(DeleteFolderContents("D:\\gone"));
    EXPECT_TRUE(TempRoot::Exists("D:\\gone\\busy.exe"));
    EXPECT_FALSE(TempRoot::Exists("D:\\gone\\other.txt"));

    // A zero byte would name the folder before it, over and over.
    EXPECT_FALSE(DeleteFolderContents(std::string("D:\\keep\\\0", 9)));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    EXPECT_TRUE(TempRoot::Exists("D:\\keep\\precious.txt"));
}

// Whether this process may make a folder at a path is told by the folder there or, where none stands yet, by the
// nearest one above it; a file on the way makes nothing possible.
TEST(Files, WhereAFolderMayBeMadeIsToldByTheNearestFolderThatStands) {
    TempRoot root;
    TempRoot::Write("D:\\notes.txt", "text");
    std::filesystem::create_directories(TempRoot::Linux("D:\\Apps"));
    struct Case {
        const char* path;
        bool may;
        const char* nearest;
    };
    // The second path climbs two missing levels to reach "D:\Apps". The third stops at the file,
    // which is still reported as the nearest entry although the answer is no.
    for (const Case& c : {Case{"D:\\Apps", true, "D:\\Apps"}, Case{"D:\\Apps\\New\\Deeper", true, "D:\\Apps"},
                          Case{"D:\\notes.txt\\New", false, "D:\\notes.txt"}}) {
        std::string nearest;
        EXPECT_EQ(MayWriteIn(c.path, nearest), c.may) << c.path;
        EXPECT_EQ(nearest, c.nearest) << c.path;
    }
}

TEST(Files, FoldersAreCreatedOneLevelAtATime) {
    TempRoot root;
    // "A" is missing, so "B" has no parent. The call makes no parents on the way, and the same
    // call for "A" alone succeeds.
    EXPECT_FALSE(CreateDirectory("D:\\A\\B"));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_TRUE(CreateDirectory("D:\\A"));
    EXPECT_FALSE(CreateDirectory("D:\\A"));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    EXPECT_TRUE(IsDirectory("D:\\A"));
    EXPECT_TRUE(RemoveDirectory("D:\\A"));
    EXPECT_FALSE(PathExists("D:\\A"));
    EXPECT_TRUE(FreeBytes("D:\\").has_value());
    // TempRoot makes a folder for D: but none for Q:, so that drive does not exist.
    EXPECT_FALSE(FreeBytes("Q:\\").has_value());
    SetFreeBytesForTesting(4096);
    EXPECT_EQ(FreeBytes("D:\\"), 4096u);
    EXPECT_FALSE(FreeBytes("Q:\\").has_value()) << "a path that does not exist still fails";
    // An empty optional ends the forced figure, and the volume's own number comes back.
    SetFreeBytesForTesting(std::nullopt);
    EXPECT_NE(FreeBytes("D:\\"), 4096u);
}

}  // namespace
}  // namespace zv::win
