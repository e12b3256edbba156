// An installer ended with SIGKILL in the middle of a new install: the next start of the installer takes back what
// that run did, from the record it left, before it does its own work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "child_run.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::testing::TempRoot;

class UnfinishedRunTest : public RunTest {
protected:
    // The planned install run in a child process, ended with SIGKILL once it reached `stopAt`.
    void KillInstallAt(const std::string& stopAt) {
        HeldRun run(content_, stopAt);
        ASSERT_TRUE(run.Stopped()) << "the run did not reach " << stopAt;
        ASSERT_TRUE(run.Kill());
        ASSERT_TRUE(Exists(RunJournal::RecordPath("D:\\P\\"))) << "the run left its record";
    }

    bool LogHoldsTheRollbackLine() {
        return LogBytes().find(FormatLogLine(kLogInfo, std::string(kTextUnfinishedRunRolledBack) + "D:\\P\\")) !=
               std::string::npos;
    }
};

// A step of the run and the message that the page gets while the run is at it.
struct Step {
    const char* name;
    const char* message;
};

void PrintTo(const Step& step, std::ostream* out) { *out << step.name; }

class KilledAtStep : public UnfinishedRunTest, public ::testing::WithParamInterface<Step> {};

// The next start is a new install into the same folder that fails at once and is rolled back itself: what stays
// is what was there before the ended run.
TEST_P(KilledAtStep, TheNextInstallTakesTheEndedRunBackFirst) {
    TwoPackages(false);
    zv::win::testing::TempRoot::Write(".\\package\\broken-1.0.zip", "not a zip");
    UserFolder();
    const std::string desktop = zv::win::DesktopFolder(), programs = zv::win::ProgramsFolder();
    const auto folder = Snapshot("D:\\P"), desktopLinks = Snapshot(desktop), menu = Snapshot(programs);
    PlanTwoPackages();
    KillInstallAt(GetParam().message);

    PlanNewInstall({{"broken-1.0.zip", "client\\broken-1.0"}});
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 2u);
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(Snapshot("D:\\P"), folder);
    EXPECT_EQ(Snapshot(desktop), desktopLinks);
    EXPECT_EQ(Snapshot(programs), menu);
    EXPECT_TRUE(LogHoldsTheRollbackLine());
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledAtStep,
                         ::testing::Values(Step{"Extraction", "bar 1"},  // the second package is next
                                           Step{"Copy", "status 正在复制客户端\\附加"},
                                           Step{"Registry", "status 正在写注册表"},
                                           Step{"VersionFile", "status 正在写版本信息"},
                                           Step{"Services", "status 正在注册服务"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnfinishedRunTest, AnUninstallStartedNextTakesTheEndedRunBackFirst) {
    TwoPackages(false);
    UserFolder();
    const auto before = Snapshot("D:\\P");
    PlanTwoPackages();
    KillInstallAt("status 正在注册服务");  // the folder is registered by then

    RunAsTheWizard(kModeUninstall);
    // Without the run's uninstaller the folder is no product folder: the uninstall itself leaves it alone.
    EXPECT_EQ(Snapshot("D:\\P"), before);
    EXPECT_TRUE(LogHoldsTheRollbackLine());
    EXPECT_FALSE(zv::win::LoadShortcut(zv::win::DesktopFolder() + "\\App"));
}

TEST_F(UnfinishedRunTest, AnUpgradeStartedNextTakesTheEndedRunBackFirst) {
    TwoPackages(false);
    UserFolder();
    PlanTwoPackages();
    KillInstallAt("status 正在注册服务");

    PlanUpgrade({});
    RunAsTheWizard(kModeUpgrade);
    EXPECT_TRUE(LogHoldsTheRollbackLine());
    for (const char* created : {"D:\\P\\executable", "D:\\P\\doc", "D:\\P\\extra", "D:\\P\\mine\\b.txt"})
        EXPECT_FALSE(Exists(created)) << created;
    EXPECT_EQ(Read("D:\\P\\notes.txt"), "my notes");
    EXPECT_EQ(Read("D:\\P\\keep.txt"), "mine");
    EXPECT_FALSE(Exists(RunJournal::RecordPath("D:\\P\\")));
}

// The next start takes back only what still is what the ended run made or kept: what changed since is left alone
// and named, that start begins no run, and the start after it goes on.
struct Change {
    const char* name;
    std::function<void()> make;
    std::string line;                                                 // the log's error line
    std::function<void(std::map<std::string, std::string>&)> expect;  // the folder afterwards, from before the run
    std::string keptAside;  // bytes of a copy in the installer's store that is not the run's, set aside for good
};

// The kept copy in the installer's store that holds these bytes, among the copies or those set aside.
std::string KeptCopy(const std::string& bytes, bool setAside = false) {
    std::string folder = RunJournal::CopiesPath("D:\\P\\");
    if (setAside) folder.replace(folder.rfind('\\') + 1, std::string::npos, "installjournal.left");
    for (const auto& name : RunTest::Listing(folder))
        if (RunTest::Read(folder + "\\" + name) == bytes) return folder + "\\" + name;
    return {};
}

std::string NotesCopy() { return KeptCopy("my notes"); }

void SymlinkTo(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(TempRoot::Linux(target).c_str(), TempRoot::Linux(link).c_str()), 0);
}

const Change kChanges[] = {
    {"TheKeptCopyIsGone", [] { ASSERT_TRUE(std::filesystem::remove(TempRoot::Linux(NotesCopy()))); },
     std::string(kTextRollbackNotRestored) + "D:\\P\\notes.txt",
     [](auto& folder) { folder["notes.txt"] = "the package's notes"; }, ""},
    {"TheKeptCopyWasReplaced",
     [] {
         const std::string copy = NotesCopy();
         ASSERT_TRUE(std::filesystem::remove(TempRoot::Linux(copy)));
         TempRoot::Write(copy, "planted notes");
     },
     std::string(kTextRollbackNotRestored) + "D:\\P\\notes.txt",
     [](auto& folder) { folder["notes.txt"] = "the package's notes"; }, "planted notes"},
    {"AFileOfTheRunWasReplacedByTheUsers",
     [] {
         ASSERT_TRUE(std::filesystem::remove(TempRoot::Linux("D:\\P\\doc\\readme.txt")));
         TempRoot::Write("D:\\P\\doc\\readme.txt", "my readme");
     },
     std::string(kTextRollbackNotRemoved) + "D:\\P\\doc",
     [](auto& folder) {
         folder["doc"] = "<folder>";
         folder["doc/readme.txt"] = "my readme";
     },
     ""},
    {"TheUserSavedAFileIntoAFolderOfTheRun", [] { TempRoot::Write("D:\\P\\doc\\mine.txt", "my own"); },
     std::string(kTextRollbackNotRemoved) + "D:\\P\\doc",
     [](auto& folder) {
         folder["doc"] = "<folder>";
         folder["doc/mine.txt"] = "my own";
     },
     ""},
    {"AFolderOfTheRunIsNowALinkOutOfTheFolder",
     [] {
         std::filesystem::remove_all(TempRoot::Linux("D:\\P\\doc"));
         SymlinkTo("D:\\outside", "D:\\P\\doc");
     },
     std::string(kTextRollbackNotRemoved) + "D:\\P\\doc", [](auto& folder) { folder["doc"] = "<folder>"; }, ""},
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class ChangedSinceTheRun : public UnfinishedRunTest, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangedSinceTheRun, IsLeftAloneAndNamedOnce) {
    const Change& change = GetParam();
    TwoPackages(false);
    TempRoot::Write(".\\package\\broken-1.0.zip", "not a zip");
    TempRoot::Write("D:\\outside\\readme.txt", "not the run's");
    UserFolder();
    auto expected = Snapshot("D:\\P");
    PlanTwoPackages();
    KillInstallAt("status 正在写注册表");
    change.make();
    change.expect(expected);

    PlanNewInstall({{"broken-1.0.zip", "client\\broken-1.0"}});
    EXPECT_EQ(RunAsTheWizard(kModeInstall).size(), 1u) << "no run began";
    EXPECT_EQ(InstallFailed, -1);
    EXPECT_FALSE(RollbackComplete);
    EXPECT_EQ(Snapshot("D:\\P"), expected);
    EXPECT_EQ(Read("D:\\outside\\readme.txt"), "not the run's");
    const std::string log = LogBytes();
    EXPECT_NE(log.find(ErrorLine(change.line)), std::string::npos) << change.line;
    if (!change.keptAside.empty()) {
        EXPECT_FALSE(KeptCopy(change.keptAside, true).empty()) << "a copy that is not the run's is set aside";
    }

    // The next start no longer meets it, and its own run begins.
    EXPECT_EQ(RunAsTheWizard(kModeInstall).size(), 2u);
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(LogBytes().find(ErrorLine(change.line), log.size()), std::string::npos);
    if (!change.keptAside.empty()) {
        EXPECT_FALSE(KeptCopy(change.keptAside, true).empty()) << "and stays so through a later run";
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSinceTheRun, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A program holds the user's file that the ended run replaced: the copy cannot be put back. The next start begins no
// run, which would have kept copies of its own, and the user's copy stays as it is; once the program lets go, a later
// start puts the user's bytes back.
TEST_F(UnfinishedRunTest, AKeptCopyThatCannotBePutBackHoldsBackTheNextRun) {
    TwoPackages(false);
    TempRoot::Write(".\\package\\broken-1.0.zip", "not a zip");
    UserFolder();
    const auto before = Snapshot("D:\\P");
    PlanTwoPackages();
    KillInstallAt("status 正在写注册表");
    ASSERT_EQ(Read("D:\\P\\notes.txt"), "the package's notes");
    const std::string notes = NotesCopy();
    ASSERT_FALSE(notes.empty());

    zv::win::HoldFileForTesting("D:\\P\\notes.txt", zv::win::FileUse::InUse);
    PlanTwoPackages();
    EXPECT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    EXPECT_EQ(InstallFailed, -1);
    EXPECT_EQ(RollbackPending, 0);
    EXPECT_FALSE(RollbackComplete);
    EXPECT_NE(LogBytes().find(ErrorLine(std::string(kTextRollbackNotRestored) + "D:\\P\\notes.txt")),
              std::string::npos);
    EXPECT_FALSE(Exists("D:\\P\\executable")) << "no run began";
    EXPECT_EQ(Listing(RunJournal::CopiesPath("D:\\P\\")).size(), 1u) << "the other copies are back";
    EXPECT_EQ(Read(notes), "my notes") << "the copy of the user's notes stays as it was";

    zv::win::ReleaseAllFilesForTesting();
    PlanNewInstall({{"broken-1.0.zip", "client\\broken-1.0"}});
    EXPECT_EQ(RunAsTheWizard(kModeInstall).size(), 2u);
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(Snapshot("D:\\P"), before);
}

// An installer ended before it registered the install folder: an uninstall started from the installer's own folder
// still finds the run by its record and takes it back.
TEST_F(UnfinishedRunTest, AnUninstallFindsARunEndedBeforeItRegisteredItsFolder) {
    TwoPackages(false);
    UserFolder();
    const auto before = Snapshot("D:\\P");
    const std::string desktop = zv::win::DesktopFolder(), programs = zv::win::ProgramsFolder();
    const auto desktopLinks = Snapshot(desktop), menu = Snapshot(programs);
    PlanTwoPackages();
    KillInstallAt("status 正在复制客户端\\附加");
    ASSERT_EQ(RegBytes(zv::win::RootKey::LocalMachine, ProductKey, "Directory"), "<none>");

    RunAsTheWizard(kModeUninstall);
    auto after = Snapshot("D:\\P");
    after.erase("installlog.txt");  // the ended run's
    EXPECT_EQ(after, before);
    EXPECT_EQ(Snapshot(desktop), desktopLinks);
    EXPECT_EQ(Snapshot(programs), menu);
    EXPECT_FALSE(Exists(RunJournal::RecordPath("D:\\P\\")));
}

// An installer ended at any of the last changes of an install that went well, as it records the install log it made
// as the product's in its store among them: the next installer's start on the folder leaves nothing of that record
// half written in the store.
TEST_F(UnfinishedRunTest, AnInstallEndedAtItsLastChangesLeavesNothingHalfWrittenInTheStore) {
    const auto install = [&](uint64_t stop) {
        ResetMachine();
        TwoPackages(false);
        // The log is the ended installer's own, made by it: the next start here is another installer's.
        InstallLog.Close();
        std::filesystem::remove(TempRoot::Linux("D:\\P\\installlog.txt"));
        return RunInChild(
            [&] {
                PlanTwoPackages();
                RunAsTheWizard(kModeInstall);
                return InstallFailed;
            },
            stop);
    };
    const ChildEnd whole = install(0);
    ASSERT_FALSE(whole.ended);
    ASSERT_EQ(whole.code, 0);
    const std::filesystem::path store =
        std::filesystem::path(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))).parent_path();
    // Up to the run's end, which the first install, in a test of its own, may reach a change later.
    for (uint64_t stop = whole.changes > 12 ? whole.changes - 12 : 1; stop <= whole.changes; ++stop) {
        SCOPED_TRACE("ended at change " + std::to_string(stop));
        if (!install(stop).ended) break;
        RunJournal& journal = RunJournal::Instance();
        journal.Start("D:\\P\\");
        journal.Finish();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(store, ec))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".new")) << entry.path();
    }
}

}  // namespace
