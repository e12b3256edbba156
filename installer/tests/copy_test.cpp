/*
 * Checks how the helper copies a package tree over an install folder and clears up around it, with
 * targets that are read-only, running, locked or blocked. The fixture lays out four files below
 * D:\P\temp\a.zip, which is a folder in spite of its name, and opens the install log. Copy results
 * are read from three places: the files on disk, FailedCopyList, where each name is followed by a
 * blank, and the log's error lines. CopyTree returns true even when single files were not placed,
 * so its result alone does not show that a copy is complete.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer_fixture.h"

namespace {

using zv::win::FileUse;
using zv::win::testing::TempRoot;

class CopyTest : public InstallerTest {
protected:
    CopyTest() {
        TempRoot::Write("D:\\P\\temp\\a.zip\\bin\\app.exe", "new app");
        TempRoot::Write("D:\\P\\temp\\a.zip\\bin\\lib.dll", "new lib");
        TempRoot::Write("D:\\P\\temp\\a.zip\\readme.txt", "new readme");
        TempRoot::Write("D:\\P\\temp\\a.zip\\deep\\er\\x.txt", "x");
        InstallLog.Open(InstallDir + "installlog.txt", true);
    }
    bool Copy() { return helper().CopyTree("D:\\P\\temp\\a.zip", "D:\\P\\"); }
};

TEST_F(CopyTest, TreesAreCopiedOverReadOnlyTargets) {
    // The read-only mark has to be overcome by the copy; otherwise readme.txt would keep "old" and
    // appear in the list of failures.
    TempRoot::Write("D:\\P\\readme.txt", "old");
    zv::win::SetReadOnly("D:\\P\\readme.txt", true);
    EXPECT_TRUE(Copy());
    EXPECT_EQ(TempRoot::Read("D:\\P\\bin\\app.exe"), "new app");
    EXPECT_EQ(TempRoot::Read("D:\\P\\readme.txt"), "new readme");
    EXPECT_EQ(TempRoot::Read("D:\\P\\deep\\er\\x.txt"), "x");
    EXPECT_EQ(FailedCopyList, "");
    EXPECT_FALSE(helper().CopyTree("D:\\P\\temp\\missing", "D:\\P"));
}

TEST_F(CopyTest, ARunningProgramIsMovedAsideAndReplaced) {
    TempRoot::Write("D:\\P\\bin\\app.exe", "running");
    // A file in use like this can be renamed but not overwritten, as a running program on Windows.
    // So app.exe becomes app.exe.old and the new file takes the free name.
    zv::win::HoldFileForTesting("D:\\P\\bin\\app.exe", FileUse::InUse);
    EXPECT_TRUE(Copy());
    EXPECT_EQ(TempRoot::Read("D:\\P\\bin\\app.exe"), "new app");
    EXPECT_EQ(TempRoot::Read("D:\\P\\bin\\app.exe.old"), "running") << "the backup in use stays for the next clean-up";
    EXPECT_EQ(FailedCopyList, "");
    EXPECT_EQ(LogBytes(), "");
}

TEST_F(CopyTest, FilesThatCannotBeReplacedAreLoggedAndListed) {
    // Two ways to fail: app.exe is held so that it cannot even be moved aside, while lib.dll could
    // be, but the name lib.dll.old is taken and the earlier backup is not given up for it.
    TempRoot::Write("D:\\P\\bin\\app.exe", "locked");
    zv::win::HoldFileForTesting("D:\\P\\bin\\app.exe", FileUse::Exclusive);
    TempRoot::Write("D:\\P\\bin\\lib.dll", "old lib");
    TempRoot::Write("D:\\P\\bin\\lib.dll.old", "earlier backup");
    zv::win::HoldFileForTesting("D:\\P\\bin\\lib.dll", FileUse::InUse);
    EXPECT_TRUE(Copy());
    EXPECT_EQ(TempRoot::Read("D:\\P\\readme.txt"), "new readme") << "later files are still copied";
    EXPECT_EQ(TempRoot::Read("D:\\P\\bin\\lib.dll.old"), "earlier backup");
    EXPECT_EQ(FailedCopyList, "app.exe lib.dll ");
    EXPECT_EQ(LogBytes(), ErrorLine("复制app.exe失败") + ErrorLine("复制lib.dll失败"));

    // Both files are still held, so the second copy fails on them again; the list is emptied first
    // to show that it adds no names.
    FailedCopyList.clear();
    EXPECT_TRUE(Copy());  // with the log closed, failures leave no trace
    EXPECT_EQ(FailedCopyList, "");
}

// Every file the copy did not place is logged and listed, as a single failed copy is: the files below the folder
// that could not be made, and the entries after it.
TEST_F(CopyTest, ATargetFolderThatCannotBeMadeStopsThatFolder) {
    // The tree is walked in the order bin, deep, readme.txt. The file named deep blocks the folder
    // of that name, so bin is already complete, while deep\er\x.txt and readme.txt are reported as
    // failed.
    TempRoot::Write("D:\\P\\deep", "a file where a folder belongs");
    EXPECT_TRUE(helper().CopyTree("D:\\P\\temp\\a.zip", "D:\\P"));
    EXPECT_EQ(TempRoot::Read("D:\\P\\bin\\app.exe"), "new app");
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\readme.txt")) << "entries listed after the failing folder are not copied";
    EXPECT_EQ(FailedCopyList, "x.txt readme.txt ");
    EXPECT_EQ(LogBytes(), ErrorLine("复制x.txt失败") + ErrorLine("复制readme.txt失败"));
}

TEST_F(CopyTest, OldBackupsAreRemovedByTheirEnding) {
    // The ending must close the name: old.txt and x.old.txt merely contain it. The folder x.old
    // matches but stays with its keep.txt, while c.old inside it goes, so the search enters
    // folders and deletes only files.
    for (const char* f : {"a.dll.old", "bin\\b.exe.old", "old.txt", "x.old.txt", "x.old\\keep.txt", "x.old\\c.old"})
        TempRoot::Write(std::string("D:\\P\\") + f, "x");
    EXPECT_TRUE(helper().DeleteFilesByPattern("D:\\P", ".old"));
    for (const char* gone : {"a.dll.old", "bin\\b.exe.old", "x.old\\c.old"})
        EXPECT_FALSE(TempRoot::Exists(std::string("D:\\P\\") + gone)) << gone;
    for (const char* kept : {"old.txt", "x.old.txt", "x.old\\keep.txt", "bin"})
        EXPECT_TRUE(TempRoot::Exists(std::string("D:\\P\\") + kept)) << kept;
    EXPECT_FALSE(helper().DeleteFilesByPattern("D:\\missing", ".old"));
}

TEST_F(CopyTest, FolderTreesAreRemovedUnlessSomethingIsInUse) {
    EXPECT_TRUE(helper().RemoveDirectoryTree("D:\\P\\temp"));
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\temp"));
    TempRoot::Write("D:\\P\\Doc\\busy.chm", "x");
    zv::win::HoldFileForTesting("D:\\P\\Doc\\busy.chm", FileUse::InUse);
    // The result is true although busy.chm is still there, and also for a folder that does not
    // exist; whether the tree is gone has to be asked separately.
    EXPECT_TRUE(helper().RemoveDirectoryTree("D:\\P\\Doc"));
    EXPECT_TRUE(TempRoot::Exists("D:\\P\\Doc\\busy.chm"));
    EXPECT_TRUE(helper().RemoveDirectoryTree("D:\\P\\nothing"));
}

TEST_F(CopyTest, FoldersAreCreatedOneLevelPerCall) {
    // The parent D:\A is missing, so nothing is made and the result is 0. A folder that already
    // exists gives 0 as well; 1 means that this call made it.
    EXPECT_EQ(helper().CreateDirectories("D:\\A\\B"), 0);
    EXPECT_FALSE(TempRoot::Exists("D:\\A"));
    EXPECT_EQ(helper().CreateDirectories("D:\\A"), 1);
    EXPECT_EQ(helper().CreateDirectories("D:\\A"), 0);
    EXPECT_EQ(helper().CreateDirectories("D:\\A\\B"), 1);
    // A search without a match returns 0 and leaves what the caller's list already held.
    std::vector<std::string> names{"kept"};
    EXPECT_EQ(helper().FindFiles("D:\\A\\*.none", names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

}  // namespace
