#include "zv/win/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "zv/win/path.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

TEST(PrivateFolder, OnlyWhatNoOtherUserMayWriteCounts) {
    TempRoot root;
    const std::string data = ProgramDataFolder();
    ASSERT_EQ(data, "C:\\ProgramData");
    const std::string home = data + "\\Tool";
    ASSERT_TRUE(MakePrivateFolder(home));
    EXPECT_EQ(fs::status(TempRoot::Linux(home)).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(MakePrivateFolder(home)) << "found so";
    EXPECT_TRUE(IsPrivate(home));

    TempRoot::Write(home + "\\file", "x");
    fs::permissions(TempRoot::Linux(home + "\\file"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(IsPrivate(home + "\\file"));
    fs::permissions(TempRoot::Linux(home + "\\file"), fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(IsPrivate(home + "\\file"));

    TempRoot::Write(data + "\\shared\\x", "x");
    fs::permissions(TempRoot::Linux(data + "\\shared"), fs::perms::others_write, fs::perm_options::add);
    EXPECT_FALSE(MakePrivateFolder(data + "\\shared"));
    ASSERT_EQ(symlink(TempRoot::Linux(home).c_str(), TempRoot::Linux(data + "\\link").c_str()), 0);
    EXPECT_FALSE(IsPrivate(data + "\\link"));
    EXPECT_FALSE(MakePrivateFolder(data + "\\link"));
    ASSERT_EQ(mkfifo(TempRoot::Linux(home + "\\pipe").c_str(), 0600), 0);
    EXPECT_FALSE(IsPrivate(home + "\\pipe"));
    EXPECT_FALSE(IsPrivate(home + "\\missing"));
}

TEST(PrivateFolder, ANewFileTakesThePlaceOfALinkOrPipeWithoutFollowingIt) {
    TempRoot root;
    const std::string home = ProgramDataFolder();
    TempRoot::Write("D:\\target", "the user's");
    ASSERT_EQ(symlink(TempRoot::Linux("D:\\target").c_str(), TempRoot::Linux(home + "\\link").c_str()), 0);
    ASSERT_EQ(mkfifo(TempRoot::Linux(home + "\\pipe").c_str(), 0600), 0);

    for (const std::string name : {"link", "pipe", "new"}) {
        std::FILE* f = CreatePrivateFile(home + "\\" + name);
        ASSERT_NE(f, nullptr) << name;
        std::fputs("record", f);
        std::fclose(f);
        EXPECT_TRUE(IsPrivate(home + "\\" + name)) << name;
        EXPECT_EQ(TempRoot::Read(home + "\\" + name), "record");
    }
    EXPECT_EQ(TempRoot::Read("D:\\target"), "the user's");
}

}  // namespace
}  // namespace zv::win
