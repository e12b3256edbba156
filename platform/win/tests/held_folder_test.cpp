/*
 * Opens folders by Windows-form path and then works by bare names relative to the held folder, so
 * that renames and links put at the old path cannot redirect the work. Results are mostly checked
 * through the path-based calls and TempRoot, which look at the disk independently of the held
 * folder. Several tests switch on process-wide behaviour such as held files, failing writes or a
 * forced exit. The last of these runs in a child process, because it ends the process it is set
 * in.
 */
#include "zv/win/held_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "zv/win/error.h"
#include "zv/win/file.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

// Serves as both user and group id. Giving a file away needs root, so the copy test changes owners
// only when run as root and otherwise compares the ids the files already have.
constexpr uid_t kOtherUser = 65534;

// True only when the file was newly made and its text written. A name already taken gives false,
// because CreateFile does not open what is there.
bool WriteText(const HeldFolder& folder, const std::string& name, const std::string& text) {
    const UniqueFd fd = folder.CreateFile(name, 0644);
    return fd.IsOpen() && WriteAll(fd.Get(), text.data(), text.size());
}

// A folder once held stays the one worked in, whatever is renamed or put in its place since.
TEST(HeldFolder, WorkGoesIntoTheFolderHeldWhateverStandsAtItsPathSince) {
    TempRoot root;
    TempRoot::Write("D:\\P\\a\\keep.txt", "k");
    TempRoot::Write("D:\\outside\\secret.txt", "secret");
    const HeldFolder a = HeldFolder::Open("D:\\P\\a");
    ASSERT_TRUE(a.IsOpen());
    // The folder is held first, then moved, then a link to "outside" is put at its old path. Work
    // that went by path would now land in "outside".
    ASSERT_TRUE(MoveFile("D:\\P\\a", "D:\\P\\moved", false));
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\outside"), "D:\\P\\a"));

    EXPECT_TRUE(WriteText(a, "new.txt", "new"));
    EXPECT_TRUE(a.Remove("keep.txt"));
    // "secret.txt" stands only behind the link, so finding it would mean that the path had been
    // resolved again.
    EXPECT_FALSE(a.Remove("secret.txt"));
    EXPECT_EQ(TempRoot::Read("D:\\P\\moved\\new.txt"), "new");
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\moved\\keep.txt"));
    EXPECT_EQ(TempRoot::Read("D:\\outside\\secret.txt"), "secret");
    EXPECT_FALSE(TempRoot::Exists("D:\\outside\\new.txt"));
    EXPECT_FALSE(HeldFolder::Open("D:\\P\\a").IsOpen()) << "a link is never held as a folder";
}

TEST(HeldFolder, GoesDownALevelAtATimeNeverThroughALink) {
    TempRoot root;
    TempRoot::Write("D:\\P\\a\\b.txt", "b");
    TempRoot::Write("D:\\outside\\x.txt", "x");
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\outside"), "D:\\P\\lnk"));
    const HeldFolder p = HeldFolder::Open("D:\\P");

    // The result is the held parent folder and the last name, here the folder "a" and "b.txt". The
    // caller then acts on that name inside that parent.
    auto reach = GoBelow(p, "a/b.txt");
    ASSERT_TRUE(reach);
    EXPECT_EQ(reach->name, "b.txt");
    EXPECT_EQ(reach->parent.IdentityOf("b.txt"), IdentityOf("D:\\P\\a\\b.txt"));
    EXPECT_TRUE(GoBelow(p, "lnk")) << "the last part is not looked at";
    EXPECT_EQ(GoBelow(p, "lnk")->parent.IdentityOf("lnk").kind, EntryKind::Link);
    // A link and a plain file fail alike when they stand on the way, since neither is a folder to
    // go into. A missing level gives a different error, checked next.
    for (const char* refused : {"lnk/x.txt", "a/b.txt/c"}) {
        EXPECT_FALSE(GoBelow(p, refused)) << refused;
        EXPECT_EQ(GetLastError(), kErrorDirectory) << refused;
    }
    EXPECT_FALSE(GoBelow(p, "gone/deeper/c.txt"));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
    // Empty parts, "." and ".." are refused and not tidied up, even where the tidied path would
    // exist: "a/../a/b.txt" would lead to a real file.
    for (const char* refused : {"", "a//b.txt", "a/../a/b.txt", "a/.", "a/b.txt/"})
        EXPECT_FALSE(GoBelow(p, refused)) << refused;
    // The length 8 keeps the zero byte in the string. Read as a C string, the first part would end
    // at "a", a folder that stands.
    EXPECT_FALSE(GoBelow(p, std::string("a\0/b.txt", 8)));

    auto all = [](std::string_view) { return true; };
    // With a third argument missing levels may be made, if it agrees. The last part is left to the
    // caller, so "c.txt" is not created.
    ASSERT_TRUE(GoBelow(p, "new/deeper/c.txt", all));
    EXPECT_EQ(IdentityOf("D:\\P\\new\\deeper").kind, EntryKind::Folder);
    EXPECT_FALSE(GoBelow(p, "lnk/made/c.txt", all));
    EXPECT_FALSE(fs::exists(TempRoot::Linux("D:\\outside\\made")));
    std::vector<std::string> asked;
    // The question carries the path so far, not the bare level name. Agreeing to "one" and
    // refusing "one/two" leaves the first made and ends the descent there.
    GoBelow(p, "one/two/c.txt", [&](std::string_view level) {
        asked.emplace_back(level);
        return level == "one";
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"one", "one/two"}));
    EXPECT_FALSE(fs::exists(TempRoot::Linux("D:\\P\\one\\two")));
}

TEST(HeldFolder, GoingDownAVeryLongPathTakesTimeInItsLengthOnly) {
    using namespace std::chrono_literals;
    TempRoot root;
    fs::create_directories(TempRoot::Linux("D:\\P\\a"));
    const HeldFolder p = HeldFolder::Open("D:\\P");
    std::string path;
    for (int i = 0; i < 400000; ++i) path += "a/";  // 800 kB, the first level stands
    path += "x";
    const auto start = std::chrono::steady_clock::now();
    // The second "a" is missing, so the call has to fail. The limit of one second would be broken
    // by work that grows with the square of the length, such as copying the rest of the path at
    // every level.
    EXPECT_FALSE(GoBelow(p, path));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(HeldFolder, OnlyAPlainFileIsReadAndNothingWaitsForAWriter) {
    using namespace std::chrono_literals;
    TempRoot root;
    TempRoot::Write("D:\\small", "0123456789");
    ASSERT_EQ(mkfifo(TempRoot::Linux("D:\\pipe").c_str(), 0600), 0);
    ASSERT_TRUE(TempRoot::Link("/dev/zero", "D:\\zero"));
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\small"), "D:\\small-link"));
    ASSERT_TRUE(CreateDirectory("D:\\folder"));
    const HeldFolder d = HeldFolder::Open("D:\\");

    EXPECT_TRUE(d.OpenForReading("small").IsOpen());
    const auto start = std::chrono::steady_clock::now();
    // A plain open of the pipe for reading would wait for a writer, and "zero" leads to a device
    // that never ends. "small-link" is refused although its target is a plain file.
    for (const char* refused : {"pipe", "zero", "small-link", "missing", "folder", "..", ""}) {
        EXPECT_FALSE(d.OpenForReading(refused).IsOpen()) << refused;
        EXPECT_FALSE(d.OpenForAppending(refused).IsOpen()) << refused;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "no wait for a writer";
}

TEST(HeldFolder, ANewFileTakesThePlaceOfNothing) {
    TempRoot root;
    TempRoot::Write("D:\\there", "the user's");
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\elsewhere"), "D:\\dangling"));
    ASSERT_TRUE(CreateDirectory("D:\\folder"));
    const HeldFolder d = HeldFolder::Open("D:\\");
    // The dangling link counts as taken too. Creating through it would have made "D:\elsewhere",
    // which the last check rules out.
    for (const char* taken : {"there", "dangling", "folder"}) {
        EXPECT_FALSE(d.CreateFile(taken, 0644).IsOpen()) << taken;
        EXPECT_EQ(GetLastError(), kErrorAlreadyExists) << taken;
    }
    EXPECT_EQ(TempRoot::Read("D:\\there"), "the user's");
    EXPECT_FALSE(fs::exists(TempRoot::Linux("D:\\elsewhere")));
}

// A file made without a name stands nowhere until it is named, is the same file then, and takes the place of nothing;
// one never named goes with its descriptor.
TEST(HeldFolder, AnUnnamedFileStandsOnlyOnceNamedAndTakesThePlaceOfNothing) {
    TempRoot root;
    TempRoot::Write("D:\\there", "the user's");
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\elsewhere"), "D:\\dangling"));
    const HeldFolder d = HeldFolder::Open("D:\\");
    {
        // The inner block closes this file without naming it, so the listing further down also
        // proves that it left nothing behind.
        const UniqueFd dropped = d.CreateUnnamed(0644);
        if (!dropped.IsOpen() && GetLastError() == kErrorNotSupported)
            GTEST_SKIP() << "no unnamed files on this volume";
        ASSERT_TRUE(dropped.IsOpen());
    }
    const UniqueFd fd = d.CreateUnnamed(0644);
    ASSERT_TRUE(fd.IsOpen());
    ASSERT_TRUE(WriteAll(fd.Get(), "made", 4));
    // Giving a file a name changes its change time, so a full identity would no longer match
    // afterwards. The writing form is the one that still knows the file.
    const FileIdentity made = WritingIdentity(IdentityOfDescriptor(fd.Get()));
    auto names = d.Names().value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling", "there"})) << "nothing stands for either";
    for (const char* taken : {"there", "dangling"}) {
        EXPECT_FALSE(d.Name(fd.Get(), taken)) << taken;
        EXPECT_EQ(GetLastError(), kErrorAlreadyExists) << taken;
    }
    ASSERT_TRUE(d.Name(fd.Get(), "named"));
    EXPECT_TRUE(StillIs(made, d.IdentityOf("named")));
    EXPECT_EQ(TempRoot::Read("D:\\named"), "made");
    EXPECT_EQ(TempRoot::Read("D:\\there"), "the user's");
    EXPECT_FALSE(fs::exists(TempRoot::Linux("D:\\elsewhere")));
    // As a volume refuses them that cannot make them.
    RefuseUnnamedFilesForTesting(true);
    EXPECT_FALSE(d.CreateUnnamed(0644).IsOpen());
    EXPECT_EQ(GetLastError(), kErrorNotSupported);
    // Turned off again, since the setting would otherwise outlast this test in the same process.
    RefuseUnnamedFilesForTesting(false);
}

// A copy of another user's file, and of their link, is theirs as the original is.
TEST(HeldFolder, ACopyKeepsOwnerModeAndTimes) {
    TempRoot root;
    TempRoot::Write("D:\\from", "bytes");
    ASSERT_TRUE(SetReadOnly("D:\\from", true));
    // The link text is the bare name "from", which the copy must repeat as it stands and not as a
    // resolved path.
    ASSERT_TRUE(TempRoot::Link("from", "D:\\link"));
    for (const char* name : {"D:\\from", "D:\\link"}) {
        if (geteuid() == 0) {
            ASSERT_EQ(lchown(TempRoot::Linux(name).c_str(), kOtherUser, kOtherUser), 0);
        }
    }
    const HeldFolder d = HeldFolder::Open("D:\\");
    const UniqueFd from = d.OpenForReading("from");
    const UniqueFd to = d.CreateFile("to", 0600);
    ASSERT_TRUE(CopyBytes(from.Get(), to.Get()));
    // Attributes come after the bytes, because writing would move the modification time again.
    ASSERT_TRUE(CopyAttributes(from.Get(), to.Get()));
    ASSERT_TRUE(d.MakeLinkLike("link copy", d, "link"));
    EXPECT_FALSE(d.MakeLinkLike("link copy", d, "link"));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    EXPECT_EQ(TempRoot::Read("D:\\to"), "bytes");
    EXPECT_TRUE(IsReadOnly("D:\\to"));
    EXPECT_EQ(d.LinkText("link copy"), "from");
    for (const auto& [copy, original] : {std::pair{"D:\\to", "D:\\from"}, std::pair{"D:\\link copy", "D:\\link"}}) {
        struct stat made {
        }, was{};
        // lstat looks at the link itself; stat would compare the file behind both links and miss a
        // wrong owner or time.
        ASSERT_EQ(lstat(TempRoot::Linux(copy).c_str(), &made), 0);
        ASSERT_EQ(lstat(TempRoot::Linux(original).c_str(), &was), 0);
        EXPECT_EQ(made.st_uid, was.st_uid) << copy;
        EXPECT_EQ(made.st_gid, was.st_gid) << copy;
        EXPECT_EQ(made.st_mtim.tv_sec, was.st_mtim.tv_sec) << copy;
        EXPECT_EQ(made.st_mtim.tv_nsec, was.st_mtim.tv_nsec) << copy;
    }
}

TEST(HeldFolder, FilesInUseAndReadOnlyTargetsKeepTheirWindowsRules) {
    TempRoot root;
    // Each file holds its own path as text, so the content tells later which file ended up under a
    // name.
    for (const char* name : {"D:\\used", "D:\\locked", "D:\\ro", "D:\\a", "D:\\b"}) TempRoot::Write(name, name);
    ASSERT_TRUE(SetReadOnly("D:\\ro", true));
    HoldFileForTesting("D:\\used", FileUse::InUse);
    HoldFileForTesting("D:\\locked", FileUse::Exclusive);
    const HeldFolder d = HeldFolder::Open("D:\\");

    EXPECT_TRUE(d.InUse("used"));
    EXPECT_FALSE(d.InUse("a"));
    EXPECT_FALSE(d.Remove("used"));
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    EXPECT_FALSE(d.Rename("locked", d, "elsewhere", false));
    EXPECT_FALSE(d.Rename("a", d, "b", false));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    // Permission to replace does not override the target's read-only mark.
    EXPECT_FALSE(d.Rename("a", d, "ro", true));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    ASSERT_TRUE(d.Rename("used", d, "renamed", false)) << "a file in use may be renamed";
    EXPECT_TRUE(d.InUse("renamed")) << "and stays in use";
    EXPECT_TRUE(d.Rename("a", d, "b", true));
    EXPECT_EQ(TempRoot::Read("D:\\b"), "D:\\a");
    EXPECT_TRUE(d.SetReadOnly("b", true));
    EXPECT_TRUE(IsReadOnly("D:\\b"));
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\b"), "D:\\b-link"));
    EXPECT_FALSE(d.SetReadOnly("b-link", false)) << "never through a link";
    EXPECT_TRUE(IsReadOnly("D:\\b"));
    // Removing the link takes the link alone. Its target is read-only and has to survive.
    EXPECT_TRUE(d.Remove("b-link"));
    EXPECT_TRUE(TempRoot::Exists("D:\\b"));
}

TEST(HeldFolder, AWriteIntoAFullVolumeFailsAndTheOthersGoOn) {
    TempRoot root;
    ASSERT_TRUE(CreateDirectory("D:\\full"));
    ASSERT_TRUE(CreateDirectory("D:\\room"));
    // The failure is tied to one folder by its Linux path, so "room" on the same drive still takes
    // writes.
    FailWritesForTesting(TempRoot::Linux("D:\\full"), ENOSPC);
    const HeldFolder full = HeldFolder::Open("D:\\full"), room = HeldFolder::Open("D:\\room");
    EXPECT_FALSE(WriteText(full, "f", "bytes"));
    EXPECT_EQ(GetLastError(), kErrorDiskFull);
    EXPECT_TRUE(WriteText(room, "f", "bytes"));
    FailWritesForTesting("", 0);
    EXPECT_TRUE(WriteText(full, "g", "bytes"));
}

// The process ends exactly before the change a test named, as an ended process would.
TEST(HeldFolder, ATestEndsTheProcessAtTheChangeItNames) {
    TempRoot root;
    // Stop n ends the child before its nth change. With 3, the folder and an empty file exist;
    // with 4, the file holds "x" and has not been removed. The number in the names keeps the
    // rounds apart on the shared drive.
    for (uint64_t stop = 1; stop <= 4; ++stop) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const HeldFolder d = HeldFolder::Open("D:\\");
            // Counted from the changes made so far, because the child inherits the count of the
            // whole process.
            ExitAtChangeForTesting(ChangesForTesting() + stop, 7);
            d.MakeFolder("s" + std::to_string(stop), 0755);                      // 1
            const UniqueFd fd = d.CreateFile("f" + std::to_string(stop), 0644);  // 2
            WriteAll(fd.Get(), "x", 1);                                          // 3
            d.Remove("f" + std::to_string(stop));                                // 4
            // Reached only if the forced exit did not happen, and 0 differs from the expected 7.
            // _exit skips destructors, so the child does not delete the root folder that the
            // parent still uses.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 7) << stop;
        EXPECT_EQ(TempRoot::Exists("D:\\s" + std::to_string(stop)), stop > 1) << stop;
        EXPECT_EQ(TempRoot::Exists("D:\\f" + std::to_string(stop)), stop > 2) << stop;
        if (stop > 2) {
            EXPECT_EQ(TempRoot::Read("D:\\f" + std::to_string(stop)), stop > 3 ? "x" : "") << stop;
        }
    }
}

TEST(HeldFolder, ListsNamesAndRemovesContentsWithoutFollowingLinks) {
    TempRoot root;
    TempRoot::Write("D:\\gone\\a.txt", "a");
    TempRoot::Write("D:\\gone\\sub\\b.txt", "b");
    ASSERT_TRUE(SetReadOnly("D:\\gone\\sub\\b.txt", true));
    TempRoot::Write("D:\\keep\\k.txt", "k");
    ASSERT_TRUE(TempRoot::Link(TempRoot::Linux("D:\\keep"), "D:\\gone\\sub\\link"));
    const HeldFolder gone = HeldFolder::Open("D:\\gone");
    auto names = gone.Names();
    ASSERT_TRUE(names);
    // Sorted here so that the check does not depend on the order of the listing. Only direct
    // entries are named, without "." and "..".
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a.txt", "sub"}));

    // The read-only file and the link both sit one level down, so the rules must hold in
    // subfolders too. The held folder itself stays and can still be listed.
    EXPECT_TRUE(gone.RemoveContents());
    EXPECT_TRUE(gone.Names()->empty());
    EXPECT_EQ(TempRoot::Read("D:\\keep\\k.txt"), "k");
}

}  // namespace
}  // namespace zv::win
