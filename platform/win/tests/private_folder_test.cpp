/*
 * Builds folder trees on the real Linux file system below a temporary root and checks which of
 * them the private-folder and guarded-folder calls accept. Two tables hold the cases: a row has a
 * function that sets up its tree and the level expected to fail, or null where the folder passes.
 * The parameterized tests create a TempRoot, run the row's function, make the call and compare the
 * result. The root has to come first, as the rows write to paths that TempRoot::Linux gives them.
 * Rows that depend on who owns a folder are skipped unless the tests run as root.
 */
#include "zv/win/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "zv/win/path.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

// Has to differ from the user who runs the tests, which holds because the rows using it run as uid
// 0. No account with this number is needed, as chown takes the bare number.
constexpr uid_t kOtherUser = 65534;

const std::string kStore = "C:\\ProgramData\\Tool\\store";

// What stands on the way to a private folder, and the level that then does not pass (none: it passes).
struct Way {
    // Becomes the last part of the test's name through the generator at INSTANTIATE_TEST_SUITE_P,
    // so it must be unique in the table and made of letters and digits.
    const char* name;
    bool needsRoot;  // gives a folder to another user
    // A function and not a prepared path, so that the folders are made while the test's own root
    // stands and not when the table is initialized.
    std::function<void()> make;
    const char* failsAt;  // Windows form
};

// Changes the last folder alone; parents made on the way keep their default mode. The bit is added
// after the creation because the umask would usually take it away: with umask 022 the folder goes
// from 0755 to 0775.
void OthersWrite(const std::string& folder) {
    fs::create_directories(TempRoot::Linux(folder));
    fs::permissions(TempRoot::Linux(folder), fs::perms::group_write, fs::perm_options::add);
}

// The last folder alone changes hands, its parents stay with the user who runs the test. A failed
// ASSERT leaves this function but not the lambda that called it, so a row goes on after the
// failure is recorded.
void GiveAway(const std::string& folder) {
    fs::create_directories(TempRoot::Linux(folder));
    ASSERT_EQ(chown(TempRoot::Linux(folder).c_str(), kOtherUser, kOtherUser), 0);
}

const Way kWays[] = {
    {"NothingYet", false, [] {}, nullptr},
    {"OwnFoldersAlready", false, [] { fs::create_directories(TempRoot::Linux(kStore)); }, nullptr},
    {"AnOwnFolderOthersMayWrite", false, [] { OthersWrite("C:\\ProgramData\\Tool"); }, "C:\\ProgramData\\Tool"},
    {"AFolderOnTheWayOthersMayWrite", false, [] { OthersWrite("C:\\ProgramData"); }, "C:\\ProgramData"},
    {"ALinkOnTheWay", false,
     [] {
         // The target is a plain folder of the same user, so the link itself is the one thing that
         // can make this row fail. The drive's folder is made next, since a link cannot be created
         // in a missing folder.
         fs::create_directories(TempRoot::Linux("D:\\elsewhere"));
         fs::create_directories(TempRoot::Linux("C:\\"));
         fs::create_directory_symlink(TempRoot::Linux("D:\\elsewhere"), TempRoot::Linux("C:\\ProgramData"));
     },
     "C:\\ProgramData"},
    {"AnotherUsersStore", true, [] { GiveAway(kStore); }, "C:\\ProgramData\\Tool\\store"},
    {"BelowAnotherUsersFolder", true, [] { GiveAway("C:\\ProgramData"); }, "C:\\ProgramData"},
    // Others may put things into a folder of root's with the sticky bit, but never rename or remove what is not theirs.
    {"BelowAStickyFolderOfRoots", true,
     [] {
         fs::create_directories(TempRoot::Linux("C:\\ProgramData"));
         // Without an option, permissions() replaces the mode, here with 01777, the mode /tmp
         // usually has. As the row runs as root, the folder belongs to uid 0.
         fs::permissions(TempRoot::Linux("C:\\ProgramData"), fs::perms::all | fs::perms::sticky_bit);
     },
     nullptr},
    {"BelowAStickyFolderOfAnotherUsers", true,
     [] {
         // The mode is the same as in the row before, so the owner decides the outcome: the sticky
         // bit does not keep a folder's owner from renaming or removing what others have in it.
         GiveAway("C:\\ProgramData");
         fs::permissions(TempRoot::Linux("C:\\ProgramData"), fs::perms::all | fs::perms::sticky_bit);
     },
     "C:\\ProgramData"},
    // A drive may stand for a folder elsewhere, as it does for the folders a program works in.
    {"ADriveThatIsALinkToAFolderOnlyRootMayReach", false,
     [] {
         const std::string volume = TempRoot::Linux("D:\\volume");
         fs::create_directories(volume);
         // Mode 0700 on the target. The row expects a pass although the drive is a link, while the
         // same kind of link one level lower, at ProgramData, is refused above.
         fs::permissions(volume, fs::perms::owner_all);
         fs::create_directory_symlink(volume, TempRoot::Linux("C:"));
     },
     nullptr},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Way.
// Without it a failure would print the bytes of the struct instead of the row's name.
void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

class PrivateFolderTest : public ::testing::TestWithParam<Way> {};

TEST_P(PrivateFolderTest, OnlyAFolderNoOtherUserCanChangeIsHeld) {
    const Way& way = GetParam();
    if (way.needsRoot && geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    TempRoot root;
    way.make();
    FolderCheck failed;
    // The 2 matches the two lowest levels of kStore, Tool and store, whose owner and mode are
    // checked below. ProgramData and the drive are the way to them.
    const HeldFolder store = OpenPrivateFolder(kStore, 2, failed);
    if (way.failsAt) {
        EXPECT_FALSE(store.IsOpen());
        // The level is reported as a Linux path, so the table's Windows form is converted before
        // the comparison.
        EXPECT_EQ(failed.level, TempRoot::Linux(way.failsAt));
        // The rows of this table name no reason, so it is enough here that one is given; the Guard
        // table below checks the exact one.
        EXPECT_NE(failed.exposure, Exposure::None);
        return;
    }
    ASSERT_TRUE(store.IsOpen()) << failed.level;
    EXPECT_TRUE(failed.level.empty());
    // The folder held open must be the one that stands at the path now, not one that has since
    // been replaced there.
    EXPECT_EQ(store.Identity(), IdentityOf(kStore));
    for (const char* own : {"C:\\ProgramData\\Tool", "C:\\ProgramData\\Tool\\store"}) {
        struct stat st {};
        ASSERT_EQ(stat(TempRoot::Linux(own).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, geteuid()) << own;
        // Folders that stood before the call got their mode from the umask, so that row is left
        // out. In the other passing rows the call made both levels itself. The mask 07777 takes in
        // the setuid, setgid and sticky bits, so 0700 means that none of them is set either.
        if (std::string(way.name) != "OwnFoldersAlready") {
            EXPECT_EQ(st.st_mode & 07777, 0700u) << own << ": made for this user alone";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, PrivateFolderTest, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

// What stands at or in a folder a program is to work in, and the level that then does not pass, with why.
struct Guard {
    const char* name;
    bool needsRoot;
    std::function<void()> make;
    const char* failsAt;  // Windows form; none: it passes
    // None in exactly those rows whose failsAt is null; a new row has to keep the two in step.
    Exposure exposure;
};

// Gives the rows three places to spoil: P above the folder, sub as the folder itself, and whatever
// lies below sub.
const std::string kWork = "D:\\P\\sub";

const Guard kGuards[] = {
    {"NothingYet", false, [] {}, nullptr, Exposure::None},
    {"AFolderAndItsFolders", false, [] { fs::create_directories(TempRoot::Linux(kWork + "\\a\\b")); }, nullptr,
     Exposure::None},
    {"AFolderInItOthersMayWrite", false, [] { OthersWrite(kWork + "\\a\\b"); }, "D:\\P\\sub\\a\\b",
     Exposure::OthersMayWriteIt},
    {"TheFolderOthersMayWrite", false, [] { OthersWrite(kWork); }, "D:\\P\\sub", Exposure::OthersMayWriteIt},
    {"AFolderAboveOthersMayWrite", false, [] { OthersWrite("D:\\P"); }, "D:\\P", Exposure::OthersMayWriteIt},
    {"TheFolderIsALink", false,
     [] {
         fs::create_directories(TempRoot::Linux("D:\\elsewhere"));
         fs::create_directories(TempRoot::Linux("D:\\P"));
         fs::create_directory_symlink(TempRoot::Linux("D:\\elsewhere"), TempRoot::Linux(kWork));
     },
     "D:\\P\\sub", Exposure::Link},
    {"TheFolderIsAFile", false, [] { TempRoot::Write(kWork, "a file"); }, "D:\\P\\sub", Exposure::NotAFolder},
    // A link in the folder is none of its folders, and is not followed.
    {"ALinkInItToAFolderOthersMayWrite", false,
     [] {
         OthersWrite("D:\\elsewhere");
         fs::create_directories(TempRoot::Linux(kWork));
         fs::create_directory_symlink(TempRoot::Linux("D:\\elsewhere"), TempRoot::Linux(kWork + "\\link"));
     },
     nullptr, Exposure::None},
    // A drive may stand for a folder elsewhere: the levels of that folder count, and they only.
    {"ADriveThatIsALink", false,
     [] {
         const std::string elsewhere = TempRoot::Linux("C:\\volume");
         fs::create_directories(elsewhere + "/P/sub");
         // The link takes the very name of the drive's folder, so whatever stands there has to go
         // first; remove_all does nothing if the name is missing.
         fs::remove_all(TempRoot::Linux("D:"));
         fs::create_directory_symlink(elsewhere, TempRoot::Linux("D:"));
     },
     nullptr, Exposure::None},
    {"ADriveThatIsALinkBelowAFolderOthersMayWrite", false,
     [] {
         const std::string elsewhere = TempRoot::Linux("C:\\volume");
         fs::create_directories(elsewhere + "/P/sub");
         // The failing level is named by where it really lies, C:\volume, though the checked path
         // starts at D:.
         fs::permissions(elsewhere, fs::perms::group_write, fs::perm_options::add);
         fs::remove_all(TempRoot::Linux("D:"));
         fs::create_directory_symlink(elsewhere, TempRoot::Linux("D:"));
     },
     "C:\\volume", Exposure::OthersMayWriteIt},
    // The kernel follows a link on the way of the drive's own link, while a walk by name would resolve ".." on the text
    // and check another folder.
    {"ADriveThatIsALinkWhoseTextHoldsDotDot", false,
     [] {
         // The link's text is st/evil/../inst. Read as text, "evil/.." cancels out and leaves
         // st\inst, whose folders are in order. The kernel goes through evil to other\deep, then
         // up to other, and so arrives at other\inst, where others may write P\sub. The row
         // expects the drive's link itself to be refused, not a level behind it.
         fs::create_directories(TempRoot::Linux("C:\\st\\inst\\P\\sub"));
         fs::create_directories(TempRoot::Linux("C:\\other\\deep"));
         OthersWrite("C:\\other\\inst\\P\\sub");
         fs::create_directory_symlink(TempRoot::Linux("C:\\other\\deep"), TempRoot::Linux("C:\\st\\evil"));
         fs::remove_all(TempRoot::Linux("D:"));
         fs::create_directory_symlink(TempRoot::Linux("C:\\st") + "/evil/../inst", TempRoot::Linux("D:"));
     },
     "D:", Exposure::Link},
    {"ALinkAboveTheDrive", false,
     [] {
         // The link stands at P, below the drive and above the folder, so the allowance for a
         // drive that is a link does not cover it. The target has a sub of its own, so that
         // D:\P\sub can still be reached by name.
         fs::create_directories(TempRoot::Linux("C:\\volume\\sub"));
         fs::create_directories(TempRoot::Linux("D:\\"));
         fs::create_directory_symlink(TempRoot::Linux("C:\\volume"), TempRoot::Linux("D:\\P"));
     },
     "D:\\P", Exposure::Link},
    {"AnotherUsersFolderInIt", true, [] { GiveAway(kWork + "\\a"); }, "D:\\P\\sub\\a", Exposure::OthersOwnIt},
    {"AnotherUsersFolder", true, [] { GiveAway(kWork); }, "D:\\P\\sub", Exposure::OthersOwnIt},
    {"BelowAStickyFolderOfRoots", true,
     [] {
         fs::create_directories(TempRoot::Linux(kWork));
         fs::permissions(TempRoot::Linux("D:\\P"), fs::perms::all | fs::perms::sticky_bit);
     },
     nullptr, Exposure::None},
    // Only above the folder does the sticky bit count.
    {"AStickyFolderOfRootsItself", true,
     [] {
         // The sticky bit stops others from renaming or removing what is not theirs, but they can
         // still put new entries into the folder, which matters for the folder a program works in.
         fs::create_directories(TempRoot::Linux(kWork));
         fs::permissions(TempRoot::Linux(kWork), fs::perms::all | fs::perms::sticky_bit);
     },
     "D:\\P\\sub", Exposure::OthersMayWriteIt},
};

void PrintTo(const Guard& guard, std::ostream* out) { *out << guard.name; }

class GuardedFolderTest : public ::testing::TestWithParam<Guard> {};

TEST_P(GuardedFolderTest, NamesTheFirstLevelAnotherUserCanChange) {
    const Guard& guard = GetParam();
    if (guard.needsRoot && geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    TempRoot root;
    guard.make();
    // Taken before both calls, so that the comparisons below would show a folder that either of
    // them had made or replaced. In the row NothingYet this means that nothing is created.
    const auto before = IdentityOf(kWork);
    const FolderCheck check = CheckGuardedFolder(kWork);
    EXPECT_EQ(check.exposure, guard.exposure);
    EXPECT_EQ(check.level, guard.failsAt ? TempRoot::Linux(guard.failsAt) : std::string());
    EXPECT_EQ(IdentityOf(kWork), before) << "the check changes nothing";
    // Held by its levels alone where only a folder in it does not pass.
    const bool inside = guard.failsAt && std::string(guard.failsAt).rfind(kWork + "\\", 0) == 0;
    FolderCheck levels;
    EXPECT_EQ(ReachGuardedFolder(kWork, levels).IsOpen(),
              before.kind == EntryKind::Folder && (!guard.failsAt || inside));
    EXPECT_EQ(IdentityOf(kWork), before) << "the reach changes nothing";
}

TEST(GuardedFolder, AnOpeningNotesTheLevelsItMadeFromTheTop) {
    TempRoot root;
    // P stands before the opening, so it must not turn up among the levels noted as made.
    fs::create_directories(TempRoot::Linux("D:\\P"));
    // Both rounds use the same root: the first finds new and deep missing and makes the two, the
    // second finds them there and must note none.
    for (const size_t levels : {size_t{2}, size_t{0}}) {
        std::vector<MadeLevel> made;
        FolderCheck check;
        ASSERT_TRUE(OpenGuardedFolder("D:\\P\\new\\deep", check, &made).IsOpen());
        ASSERT_EQ(made.size(), levels);
        for (size_t level = 0; level < levels; ++level) {
            const std::string path = level == 0 ? "D:\\P\\new" : "D:\\P\\new\\deep";
            // The parent is held as an open folder, and its identity is compared with that of the
            // path cut at its last backslash: for D:\P\new\deep that is D:\P\new.
            EXPECT_EQ(made[level].at.parent.Identity(), IdentityOf(path.substr(0, path.rfind('\\'))));
            EXPECT_EQ(made[level].at.name, path.substr(path.rfind('\\') + 1));
            EXPECT_EQ(made[level].identity, IdentityOf(path));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Guards, GuardedFolderTest, ::testing::ValuesIn(kGuards),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::win
