// Installers ended at random changes of an install of a few hundred files, some of them in place of the user's, of an
// upgrade, of an uninstall and of the rollback of an ended install, then started again until a start finishes: every
// round ends with the user's files byte for byte and the product wholly installed or wholly taken back, as an
// installer that was never ended leaves them, and an install into the folder succeeds afterwards. The rounds are
// drawn from fixed seeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "child_run.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/held_folder.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::testing::TempRoot;
using Tree = std::map<std::string, std::string>;

constexpr int kProgramFiles = 200;
constexpr int kConfigFiles = 40;  // the first half replaces the user's own
constexpr int kRounds = 2;        // for each kind of run
constexpr int kMostEnds = 3;      // starts ended in a row before one is let finish

class RandomKillTest : public RunTest {
protected:
    RandomKillTest() { zv::win::SkipSyncsForTesting(true); }  // processes end here, never the machine
    ~RandomKillTest() override { zv::win::SkipSyncsForTesting(false); }

    // The product and a patch of it, beside the installer.
    static void Packages() {
        std::vector<ZipEntry> files;
        for (int i = 0; i < kProgramFiles; ++i)
            files.push_back({"executable/f" + std::to_string(i) + ".dll", TextLikeBytes(300 + 40 * i, i)});
        for (int i = 0; i < kConfigFiles; ++i)
            files.push_back({"config/c" + std::to_string(i) + ".cfg", "the package's " + std::to_string(i)});
        files.push_back({"doc/readme.txt", "readme"});
        Package(".\\package\\base-5.4.0.zip", files,
                "server=服务端\\基础||基础服务||2\r\n"
                "startmenu1=Plant||App||executable\\f0.dll\r\n"
                "desktop1=||App||executable\\f0.dll\r\n"
                "reg1=HKEY_LOCAL_MACHINE||Software\\Plant||Level||7||REG_DWORD\r\n");
        Package(".\\patch\\5.4.0.1.zip", {{"notes.txt", TextLikeBytes(30000, 7)}},
                "reg1=HKEY_LOCAL_MACHINE||Software\\Plant||Patch||1||REG_SZ\r\n");
    }
    // The machine without the product and the user's folder, with files of the user's that the product replaces.
    void UsersMachine() {
        ResetMachine();
        TempRoot::Write("D:\\P\\keep.txt", "mine");
        TempRoot::Write("D:\\P\\data\\plant.db", "user data");
        for (int i = 0; i < kConfigFiles / 2; ++i)
            TempRoot::Write("D:\\P\\config\\c" + std::to_string(i) + ".cfg", "the user's " + std::to_string(i));
    }
    // The install folder, the desktop and the Start menu, links as links; the install log aside.
    static Tree Machine() {
        Tree tree;
        for (const std::string& folder : {std::string("D:\\P"), zv::win::DesktopFolder(), zv::win::ProgramsFolder()})
            Collect(TempRoot::Linux(folder), tree);
        tree.erase(TempRoot::Linux("D:\\P\\installlog.txt"));
        return tree;
    }

    // One start of a run of the mode in a child process, ended before the change numbered `stop` (0: never); true
    // when it finished and did what it was asked.
    bool Start(int mode, uint64_t stop, uint64_t* changes = nullptr) {
        if (mode == kModeInstall) PlanNewInstall({{"base-5.4.0.zip", "服务端\\基础"}});
        if (mode == kModeUpgrade) PlanUpgrade({"5.4.0.1"});
        const ChildEnd end = RunInChild(
            [&] {
                RunAsTheWizard(mode);
                return InstallFailed == 0 ? 0 : 1;
            },
            stop);
        if (changes) *changes = end.changes;
        return !end.ended && end.code == 0;
    }
    // Starts again, some ended at random, until one finishes.
    void UntilItFinishes(int mode, std::mt19937& random, uint64_t changes) {
        for (int ends = 0;; ++ends) {
            const uint64_t stop = ends < kMostEnds && random() % 2 ? 1 + random() % changes : 0;
            if (Start(mode, stop)) return;
            ASSERT_LT(ends, kMostEnds + 3) << "no start finishes";
        }
    }
    // A round: the machine `from` makes, a start of `mode` ended at a random change, the starts after it until one
    // finishes; the machine must then be `expected`, and a later install must succeed (the start that finished an
    // install is one).
    void Round(int mode, std::mt19937& random, const std::function<void(std::mt19937&)>& from, uint64_t changes,
               const Tree& expected) {
        from(random);
        const uint64_t stop = 1 + random() % changes;
        Start(mode, stop);
        UntilItFinishes(mode, random, changes);
        EXPECT_EQ(Machine(), expected) << "ended at " << stop;
        EXPECT_FALSE(Exists(RunJournal::RecordPath("D:\\P\\"))) << "ended at " << stop;
        if (mode != kModeInstall) {
            EXPECT_TRUE(Start(kModeInstall, 0)) << "a later install, ended at " << stop;
        }
    }
};

TEST_F(RandomKillTest, EveryRoundEndsWithTheUsersFilesAndTheProductWhole) {
    Packages();
    // Each run as an installer that is never ended leaves the machine.
    UsersMachine();
    const Tree without = Machine();
    uint64_t installChanges = 0, upgradeChanges = 0, uninstallChanges = 0;
    ASSERT_TRUE(Start(kModeInstall, 0, &installChanges));
    const Tree installed = Machine();
    ASSERT_TRUE(Start(kModeUpgrade, 0, &upgradeChanges));
    const Tree upgraded = Machine();
    ASSERT_TRUE(Start(kModeUninstall, 0, &uninstallChanges));
    const Tree uninstalled = Machine();
    ASSERT_NE(installed, without);

    auto fromUsers = [&](std::mt19937&) { UsersMachine(); };
    auto fromInstalled = [&](std::mt19937&) {
        UsersMachine();
        ASSERT_TRUE(Start(kModeInstall, 0));
    };
    // An install ended at random: the next start, ended at random too, often ends in the rollback of it.
    auto fromEndedInstall = [&](std::mt19937& random) {
        UsersMachine();
        Start(kModeInstall, 1 + random() % installChanges);
    };
    struct Kind {
        const char* name;
        int mode;
        std::function<void(std::mt19937&)> from;
        uint64_t changes;
        const Tree& expected;
    };
    const Kind kinds[] = {{"install", kModeInstall, fromUsers, installChanges, installed},
                          {"upgrade", kModeUpgrade, fromInstalled, upgradeChanges, upgraded},
                          {"uninstall", kModeUninstall, fromInstalled, uninstallChanges, uninstalled},
                          {"rollback", kModeInstall, fromEndedInstall, installChanges, installed}};
    unsigned seed = 40;
    for (const Kind& kind : kinds) {
        std::mt19937 random(++seed);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(kind.name) + " round " + std::to_string(round));
            Round(kind.mode, random, kind.from, kind.changes, kind.expected);
        }
    }
}

}  // namespace
