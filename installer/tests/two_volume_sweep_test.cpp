// An install that fails and is rolled back, into an install folder on another volume than the installer's store, ended
// at each change of the install and of its rollback; the start after it, which takes the ended run back, ended at a
// random later change of its own; then a start that finishes. Every round leaves the user's tree as it was: bytes,
// modes and owners, the times of files, links as links, and no copy set aside. The later changes come from a fixed
// seed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

#include "child_run.h"
#include "other_volume.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/held_folder.h"
#include "zv/win/path.h"

namespace {

namespace fs = std::filesystem;
using zv::win::testing::TempRoot;
using Tree = std::map<std::string, std::string>;

constexpr uid_t kOtherUser = 65534;
constexpr unsigned kSeed = 46;

class TwoVolumeSweep : public RunTest {
protected:
    TwoVolumeSweep() {
        zv::win::SkipSyncsForTesting(true);          // processes end here, never the machine
        fs::remove(TempRoot::Linux(".\\Help.chm"));  // a run with fewer changes
    }
    ~TwoVolumeSweep() override { zv::win::SkipSyncsForTesting(false); }

    // A small package whose files land where the user has a file of another user that only they may read, a read-only
    // file, a link, and in a new folder; and one that cannot be unpacked whole, so that the install fails.
    static void Packages() {
        Package(".\\package\\base-5.4.0.zip",
                {{"notes.txt", "the package's notes"},
                 {"config/plant.cfg", "cfg"},
                 {"doc/readme.txt", "readme"},
                 {"executable/app.exe", "app"}},
                "server=服务端\\基础||基础服务||2\r\n");
        Package(".\\package\\extra-5.4.0.zip", {{"extra/one.txt", "one"}}, "client=客户端\\附加||附加||3\r\n");
        DamageFirstEntry(".\\package\\extra-5.4.0.zip");
    }
    // The machine without the product and the user's folder, with those files and a runtime folder in the other
    // user's group, which only its owner may write, that the install removes.
    void UsersMachine() {
        ResetMachine();
        TempRoot::Write("D:\\P\\keep.txt", "mine");
        TempRoot::Write("D:\\P\\data\\plant.db", "user data");
        TempRoot::Write("D:\\P\\config\\plant.cfg", "my cfg");
        zv::win::SetReadOnly("D:\\P\\config\\plant.cfg", true);
        TempRoot::Write("D:\\P\\vc8\\user.dll", "a runtime");
        const std::string notes = TempRoot::Linux("D:\\P\\notes.txt");
        TempRoot::Write("D:\\P\\notes.txt", "my notes");
        fs::permissions(notes, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const std::string runtime = TempRoot::Linux("D:\\P\\vc8");
        fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(notes.c_str(), kOtherUser, kOtherUser), 0);
            ASSERT_EQ(chown(runtime.c_str(), 0, kOtherUser), 0);
        }
        fs::create_directories(TempRoot::Linux("D:\\P\\doc"));
        fs::create_symlink("../keep.txt", TempRoot::Linux("D:\\P\\doc\\readme.txt"));
    }
    // The planned install and its rollback in a child, ended before the change numbered `stop` (0: never).
    ChildEnd Install(uint64_t stop) {
        return RunInChild(
            [this] {
                RunAsTheWizard(kModeInstall);
                return RollbackComplete ? 0 : 1;
            },
            stop);
    }
};

TEST_F(TwoVolumeSweep, EveryRoundEndsWithTheUsersTreeAsItWas) {
    DriveOnAnotherVolume volume;
    if (!volume.Missing().empty()) GTEST_SKIP() << volume.Missing();
    Packages();
    PlanTwoPackages();  // once: the runs are in children and leave the plan as it is
    UsersMachine();
    const Tree untouched = WholeInstallFolder();
    const ChildEnd whole = Install(0);
    ASSERT_FALSE(whole.ended);
    ASSERT_EQ(whole.code, 0) << "an install never ended is rolled back whole";
    ASSERT_EQ(WholeInstallFolder(), untouched);

    auto recover = [] { return RunJournal::Instance().RecoverUnfinished("D:\\P\\") ? 0 : 1; };
    std::mt19937 random(kSeed);
    for (uint64_t stop = 1; stop <= whole.changes; ++stop) {
        UsersMachine();
        const Tree before = WholeInstallFolder();
        Install(stop);
        const uint64_t recoveryStop = 1 + random() % whole.changes;
        RunInChild(recover, recoveryStop);
        EXPECT_TRUE(RunJournal::Instance().RecoverUnfinished("D:\\P\\")) << stop << ", then " << recoveryStop;
        EXPECT_EQ(WholeInstallFolder(), before) << stop << ", then " << recoveryStop;
        EXPECT_TRUE(SetAsideCopies().empty()) << stop << ", then " << recoveryStop;
    }
}

}  // namespace
