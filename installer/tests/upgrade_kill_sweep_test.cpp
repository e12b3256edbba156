// An upgrade whose patch script changes the installed product and a file of the user's, beside the user's own files,
// a link, a registry value and a service, ended inside its script after each of the script's steps and before the
// changes the installer makes from the script's end on; the next start takes it back. Every round leaves the whole
// machine as it stood before the upgrade: every file below the drives, the desktop and the Start menu with its bytes,
// mode, owner and time of last write, links as links, and the whole registry with the services; what the take-back
// could not tell as the run's lies in the installer's store, each named in the index there, and no record or kept copy
// is left. The kill points are shared out among the test's shards; a sample of them is run again where the install
// folder lies on another volume than the installer's store.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "child_run.h"
#include "journal_record.h"
#include "left_record.h"
#include "other_volume.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/error.h"
#include "zv/win/held_folder.h"
#include "zv/win/service.h"

namespace {

namespace fs = std::filesystem;
using zv::win::RootKey;
using zv::win::testing::TempRoot;
using Tree = std::map<std::string, std::string>;

constexpr int kShards = 4;
// Every this many kill points where the install folder lies on another volume.
constexpr int kOtherVolumeEvery = 5;

// The kill points of one test: from the first, every so many, on the installer's volume or another.
struct Share {
    std::string name;
    size_t first;
    size_t every;
    bool otherVolume;
};

void PrintTo(const Share& share, std::ostream* out) { *out << share.name; }
// The position the upgrade sends once the patch's programs have run (one patch).
constexpr int kAfterPrograms = 2;

// What the patch's script does, a step at a time: the product's program rewritten and made its owner's alone, the
// user's settings edited, a document and the database folder removed, the user's notes moved, files and a folder
// added, the user's link pointed elsewhere.
const std::vector<std::string> kScriptSteps = {
    "printf patched > executable/app.exe",
    "chmod 700 executable/app.exe",
    "printf ' changed' >> config/user.cfg",
    "rm doc/readme.txt",
    "mv executable/my-notes.txt executable/moved.txt",
    "rm -r mysql-5.7",
    "printf new > executable/new.dll",
    "mkdir plugins && printf p > plugins/p.dll",
    "ln -sfn doc mylink",
};

// A progress page that does `then` once the patch's programs have run.
class AfterProgramsSink : public RecordingSink {
public:
    explicit AfterProgramsSink(std::function<void()> then) : then_(std::move(then)) {}
    void OnProgressPos(int position) override {
        if (position == kAfterPrograms) then_();
        RecordingSink::OnProgressPos(position);
    }

private:
    std::function<void()> then_;
};

class UpgradeMachine : public RunTest {
protected:
    UpgradeMachine() { zv::win::SkipSyncsForTesting(true); }  // processes end here, never the machine
    ~UpgradeMachine() override { zv::win::SkipSyncsForTesting(false); }

    // The product installed, with the user's settings, notes and link in it, a value and a service of the user's, the
    // uninstall entry an earlier installer left; and the patch, whose script ends the installer after `endAfter` of
    // its steps where given.
    void Installed(std::optional<size_t> endAfter = std::nullopt) {
        ResetMachine();
        ProductPackages();
        PlanProduct();
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
        ASSERT_EQ(InstallFailed, 0);
        TempRoot::Write("D:\\P\\config\\user.cfg", "the user's settings");
        TempRoot::Write("D:\\P\\executable\\my-notes.txt", "the user's notes");
        fs::create_symlink("executable/app.exe", TempRoot::Linux("D:\\P\\mylink"));
        const std::string mine = "mine";
        ASSERT_EQ(zv::win::RegCreateKey(RootKey::CurrentUser, "Software\\Mine"), zv::win::kErrorSuccess);
        ASSERT_EQ(zv::win::RegSetValue(RootKey::CurrentUser, "Software\\Mine", "Value", zv::win::kRegSz, mine.c_str(),
                                       mine.size() + 1),
                  zv::win::kErrorSuccess);
        ASSERT_EQ(zv::win::CreateService("UserSvc", "UserSvc", "C:\\Tools\\user.exe", zv::win::kServiceAutoStart),
                  zv::win::kErrorSuccess);
        const std::string uninstaller = "D:\\P\\uninstall.exe";
        ASSERT_EQ(zv::win::RegCreateKey(RootKey::LocalMachine, kUninstallKey), zv::win::kErrorSuccess);
        ASSERT_EQ(zv::win::RegSetValue(RootKey::LocalMachine, kUninstallKey, "UninstallString", zv::win::kRegSz,
                                       uninstaller.c_str(), uninstaller.size() + 1),
                  zv::win::kErrorSuccess);

        std::string script;
        for (size_t step = 0; step < kScriptSteps.size(); ++step) {
            if (endAfter && *endAfter == step) script += "kill -9 $PPID; exit 0\n";
            script += kScriptSteps[step] + "\n";
        }
        if (endAfter && *endAfter == kScriptSteps.size()) script += "kill -9 $PPID\n";
        Executable(".\\patch\\Python3\\python.exe", script);
        Package(".\\patch\\5.4.1.0.zip", {{"upgrade.py", "print()"}},
                "exefile1=upgrade.py\r\nexefile2=bin\\ServiceControl.exe||-restart\r\n"
                "service1=PatchSvc||executable\\patch.exe||1\r\n"
                "reg1=HKEY_LOCAL_MACHINE||Software\\Plant||Patch||10||REG_SZ\r\n"
                "reg2=HKEY_LOCAL_MACHINE||Software\\Patch\\Sub||On||1||REG_DWORD\r\n");
        Executable("D:\\P\\bin\\ServiceControl.exe", "");
        PlanUpgrade({"5.4.1.0"});
        InstallLog.Open(InstallDir + "installlog.txt", true);
    }

    // Every file, folder and link below the root but the installer's own folder, the registry's files and the
    // installer's store, with their modes, owners and the times of files; the install log aside.
    Tree Machine() const {
        Tree tree;
        for (const auto& entry : fs::directory_iterator(root_.path())) {
            const std::string name = entry.path().filename();
            if (name != "prog" && name != "registry") Collect(entry.path(), tree, Detail::Whole);
        }
        const std::string store = TempRoot::Linux("C:\\ProgramData\\Quillset");
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first == store || it->first.starts_with(store + "/") ? tree.erase(it) : std::next(it);
        tree.erase(TempRoot::Linux("D:\\P\\installlog.txt"));
        return tree;
    }

    // The upgrade in a child process, ended before its change `stop` (0: never); with `counts`, the changes it made
    // until its programs had run, and in all. Whether it finished.
    bool Upgrade(uint64_t stop, std::pair<uint64_t, uint64_t>* counts = nullptr) {
        const std::string file = root_.path() + "/prog/changes-after-programs";
        const ChildEnd end = RunInChild(
            [&] {
                // How many changes the installer made until then, noted in a file outside the machine.
                const uint64_t start = zv::win::ChangesForTesting();
                AfterProgramsSink sink([&] { std::ofstream(file) << zv::win::ChangesForTesting() - start; });
                RunAsTheWizard(kModeUpgrade, &sink);
                return InstallFailed == 0 ? 0 : 1;
            },
            stop);
        if (counts) {
            std::ifstream in(file);
            in >> counts->first;
            counts->second = end.changes;
        }
        return !end.ended && end.code == 0;
    }

    // The upgrade had finished when it was ended: it left no record, or one that says that only its copies were left
    // to drop.
    static bool Finished() {
        std::ifstream in(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\")), std::ios::binary);
        if (!in) return true;
        RecordReader reader;
        if (!reader.Feed(std::string(std::istreambuf_iterator<char>(in), {}))) return false;
        const auto record = reader.Finish();
        return record && record->ended;
    }

    // The next start takes the ended upgrade back: the machine is as before, and the store keeps only what it set
    // aside, each named in its index.
    void TakenBack(const Tree& machine, const Tree& registry, const std::string& round) {
        const bool finished = Finished();
        RunJournal& journal = RunJournal::Instance();
        ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready) << round;
        journal.Finish();
        EXPECT_FALSE(Exists(RunJournal::RecordPath("D:\\P\\"))) << round;
        EXPECT_FALSE(Exists(RunJournal::CopiesPath("D:\\P\\"))) << round;
        if (finished) {
            EXPECT_EQ(Read("D:\\P\\executable\\app.exe"), "patched") << round << ": the upgrade had finished";
            return;
        }
        EXPECT_EQ(Differences(machine, Machine()), "") << round;
        EXPECT_EQ(Differences(registry, RegistryAndServices()), "") << round;
        const std::string left =
            fs::path(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))).parent_path() / "installjournal.left";
        const std::string index = Read(zv::win::ToWindowsPath(left) + "\\index.txt");
        for (const auto& name : SetAsideCopies()) {
            if (name == "index.txt") continue;
            EXPECT_NE(index.find("\\" + name + " ("), std::string::npos) << round << ": " << name;
        }
    }
};

class UpgradeKillSweep : public UpgradeMachine, public ::testing::WithParamInterface<Share> {};

TEST_P(UpgradeKillSweep, EveryKillInOrAfterTheScriptIsTakenBackToTheMachineAsItWas) {
    const Share& share = GetParam();
    std::optional<DriveOnAnotherVolume> volume;
    if (share.otherVolume) {
        volume.emplace();
        if (!volume->Missing().empty()) GTEST_SKIP() << volume->Missing();
    }
    // The upgrade as an installer that is never ended runs it: where its programs end, and its last change.
    Installed();
    std::pair<uint64_t, uint64_t> counts;
    ASSERT_TRUE(Upgrade(0, &counts));
    ASSERT_EQ(Read("D:\\P\\executable\\app.exe"), "patched");
    ASSERT_GT(counts.first, 0u);
    ASSERT_GT(counts.second, counts.first);

    // Inside the script, after each of its steps.
    for (size_t step = share.first; step <= kScriptSteps.size(); step += share.every) {
        const std::string round = "ended by the script after step " + std::to_string(step);
        SCOPED_TRACE(round);
        Installed(step);
        const Tree machine = Machine(), registry = RegistryAndServices();
        EXPECT_FALSE(Upgrade(0)) << round;
        TakenBack(machine, registry, round);
    }
    // At the mark that lets the programs run, and after the script, up to the last change.
    for (uint64_t stop = counts.first + share.first; stop <= counts.second; stop += share.every) {
        const std::string round = "ended before change " + std::to_string(stop) + " of " +
                                  std::to_string(counts.second) + ", the script done at " +
                                  std::to_string(counts.first);
        SCOPED_TRACE(round);
        Installed();
        const Tree machine = Machine(), registry = RegistryAndServices();
        if (Upgrade(stop)) continue;  // past its last change
        TakenBack(machine, registry, round);
    }
}

// The paths that the completion page's list names, each as often as it names it, and whether each line's copy lies
// where the line says.
std::multiset<std::string> ListedPaths(bool& allLie) {
    std::multiset<std::string> paths;
    allLie = true;
    for (size_t at = 0, end; (end = SetAsideList.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = SetAsideList.substr(at, end - at);
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) {
            allLie = false;
            continue;
        }
        paths.insert(line.substr(0, arrow));
        allLie = allLie && fs::exists(fs::symlink_status(TempRoot::Linux(line.substr(arrow + 4))));
    }
    return paths;
}

class TakeBackKillSweep : public UpgradeMachine, public ::testing::WithParamInterface<Share> {
protected:
    // The upgrade ended after its script, and its take-back in an installer of its own, ended before its change `stop`
    // (0: never); whether that take-back was ended.
    bool EndedTakeBack(uint64_t stop, uint64_t* changes = nullptr) {
        Installed(kScriptSteps.size());
        EXPECT_FALSE(Upgrade(0));
        const ChildEnd end = RunInChild(
            [] {
                RunJournal& journal = RunJournal::Instance();
                const RunJournal::Started started = journal.Start("D:\\P\\");
                journal.Finish();
                return started == RunJournal::Started::Ready ? 0 : 1;
            },
            stop);
        if (changes) *changes = end.changes;
        return end.ended;
    }
};

// An upgrade whose script ran, ended; a start that takes it back, ended before each of its changes (after its record
// was rewritten as ended, and between each move into the store and the page's line among them); a last start: its
// completion page lists every file that the take-backs set aside, once, where it lies, and once a page has shown
// them no later start lists them again.
TEST_P(TakeBackKillSweep, TheLastStartsPageListsEveryFileSetAside) {
    const Share& share = GetParam();
    RunJournal& journal = RunJournal::Instance();
    uint64_t changes = 0;
    ASSERT_FALSE(EndedTakeBack(0, &changes));
    ASSERT_GT(changes, 0u);
    // What the take-back that was never ended set aside: its page was never shown, so the next start lists it.
    SetAsideList.clear();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    journal.Finish();
    bool allLie = false;
    const std::multiset<std::string> setAside = ListedPaths(allLie);
    ASSERT_GE(setAside.size(), 6u) << SetAsideList;
    ASSERT_TRUE(allLie) << SetAsideList;

    for (uint64_t stop = 1 + share.first; stop <= changes; stop += share.every) {
        const std::string round =
            "the take-back ended before change " + std::to_string(stop) + " of " + std::to_string(changes);
        SCOPED_TRACE(round);
        ASSERT_TRUE(EndedTakeBack(stop));
        SetAsideList.clear();
        ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
        journal.Finish();
        EXPECT_EQ(ListedPaths(allLie), setAside) << SetAsideList;
        EXPECT_TRUE(allLie) << SetAsideList;
        journal.SetAsideShown();
        SetAsideList.clear();
        ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
        journal.Finish();
        EXPECT_EQ(SetAsideList, "") << "shown once";
    }
}

INSTANTIATE_TEST_SUITE_P(Kills, TakeBackKillSweep,
                         ::testing::Values(Share{"Shard0", 0, 2, false}, Share{"Shard1", 1, 2, false}),
                         [](const auto& info) { return info.param.name; });

using PreviousVersionRecordTest = UpgradeMachine;

// An upgrade ended after its script, whose record is as an installer of the previous version wrote it: without the mark
// that the programs ran, nor what stood before them. The next start puts back every copy it kept for the programs, so
// that what stood before the upgrade stands again as it stood, and the product is not left half upgraded.
TEST_F(PreviousVersionRecordTest, AnUpgradeEndedAfterItsScriptIsTakenBack) {
    Installed(kScriptSteps.size());
    const Tree machine = Machine();
    ASSERT_FALSE(Upgrade(0));
    ASSERT_EQ(Read("D:\\P\\executable\\app.exe"), "patched");
    RewriteLeftRecord([](JournalRecord& record) {
        const auto marks = std::erase_if(record.entries, [](const JournalEntry& entry) {
            return entry.kind == kStood || entry.kind == kProgramsRun;
        });
        ASSERT_GT(marks, 0u);
    });

    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    journal.Finish();
    // What the script made where nothing stood may stay: that record does not name it.
    Tree now = Machine();
    for (const auto& [entry, what] : machine) EXPECT_EQ(now[entry], what) << entry;
}

// Every kill point in one of the shares on the installer's volume; a sample of them where the install folder lies on
// another volume than the installer's store.
std::vector<Share> Shares() {
    std::vector<Share> shares;
    for (int shard = 0; shard < kShards; ++shard)
        shares.push_back({"Shard" + std::to_string(shard), static_cast<size_t>(shard), kShards, false});
    shares.push_back({"OnAnotherVolume", 1, kOtherVolumeEvery, true});
    return shares;
}

INSTANTIATE_TEST_SUITE_P(Kills, UpgradeKillSweep, ::testing::ValuesIn(Shares()),
                         [](const auto& info) { return info.param.name; });

// The store's volume fills once the script has run, as the run records what the programs changed and writes the
// registry: the run fails, and its rollback cannot rewrite the record. Once the volume has room again, the next start
// takes the whole upgrade back.
TEST_F(UpgradeMachine, AStoreThatFillsAfterTheScriptIsTakenBackOnceItHasRoomAgain) {
    Installed();
    const Tree machine = Machine(), registry = RegistryAndServices();
    const std::string store = fs::path(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))).parent_path();
    AfterProgramsSink sink([&] { zv::win::FailWritesForTesting(store, ENOSPC); });
    RunAsTheWizard(kModeUpgrade, &sink);
    zv::win::FailWritesForTesting("", 0);
    EXPECT_EQ(InstallFailed, -1);
    TakenBack(machine, registry, "the store had room again");
}

}  // namespace
