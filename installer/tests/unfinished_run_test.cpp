// An installer ended with SIGKILL in the middle of a new install: the next start of the installer takes back what
// that run did, from the record it left in the install folder, before it does its own work.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/shortcut.h"

namespace {

using namespace std::chrono_literals;
using zv::win::testing::TempRoot;

// A progress page that holds the run still at one of its messages and tells the test so.
class StoppingSink : public RecordingSink {
public:
    StoppingSink(std::string stopAt, int fd) : stopAt_(std::move(stopAt)), fd_(fd) {}
    void OnStatusText(const std::string& text) override { Reached("status " + text); }
    void SetPosition(int position) override { Reached("bar " + std::to_string(position)); }

private:
    void Reached(const std::string& message) {
        if (message != stopAt_) return;
        (void)!write(fd_, "!", 1);
        for (;;) pause();
    }

    std::string stopAt_;
    int fd_;
};

class UnfinishedRunTest : public RunTest {
protected:
    // The planned install run in a child process, ended with SIGKILL once it reached `stopAt`.
    void KillInstallAt(const std::string& stopAt) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        InstallLog.Close();  // nothing buffered for both processes to write
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            InstallLog.Open(InstallDir + "installlog.txt", false);
            StoppingSink sink(stopAt, fds[1]);
            sink.content = &content_;
            InstallMode = kModeInstall;
            CFileThread worker;
            worker.SetOwner(&sink);
            worker.InstallRun();
            _exit(1);  // the run never reached its stop
        }
        close(fds[1]);
        pollfd ready{fds[0], POLLIN, 0};
        char byte = 0;
        const bool stopped = poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(60s).count())) == 1 &&
                             read(fds[0], &byte, 1) == 1;
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(fds[0]);
        ASSERT_TRUE(stopped) << "the run did not reach " << stopAt;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_TRUE(Exists(std::string("D:\\P\\") + kJournalFileName)) << "the run left its record";
        InstallLog.Open(InstallDir + "installlog.txt", false);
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
    PlanTwoPackages();
    const std::string desktop = zv::win::DesktopFolder(), programs = zv::win::ProgramsFolder();
    const auto folder = Snapshot("D:\\P"), desktopLinks = Snapshot(desktop), menu = Snapshot(programs);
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
    PlanTwoPackages();
    const auto before = Snapshot("D:\\P");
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
    EXPECT_FALSE(Exists(std::string("D:\\P\\") + kJournalFileName));
}

// A record in the install folder that was damaged, or written by someone else: only what a run may have made is
// taken back, the rest is named in the log and left alone, and a record cut short ends the reading.
TEST_F(UnfinishedRunTest, ARecordTakesBackOnlyWhatARunMayHaveMade) {
    auto record = [](char kind, int backup, const std::string& path) {
        return std::string(1, kind) + ' ' + std::to_string(backup) + ' ' + std::to_string(path.size()) + ' ' + path +
               '\n';
    };
    const std::string outside = "D:\\Other\\keep.txt", system = "C:\\Windows\\system32\\x.dll";
    const std::string climbing = "D:\\P\\..\\Other\\mine.txt";
    TempRoot::Write("D:\\P\\made.txt", "made by the run");
    TempRoot::Write(outside, "not the run's");
    TempRoot::Write("D:\\Other\\mine.txt", "not the run's either");
    TempRoot::Write(std::string("D:\\P\\") + kJournalBackupFolder + "\\1", "planted");
    TempRoot::Write(std::string("D:\\P\\") + kJournalFileName,
                    record('C', 0, "D:\\") + record('C', 0, "D:\\P\\made.txt") + record('C', 0, outside) +
                        record('C', 0, climbing) + record('B', 1, system) + "C 0 40 D:\\P\\keep");
    TempRoot::Write("D:\\P\\keep.txt", "the user's");

    EXPECT_FALSE(RunJournal::Instance().RecoverUnfinished("D:\\P\\"));
    EXPECT_FALSE(Exists("D:\\P\\made.txt"));
    EXPECT_EQ(Read(outside), "not the run's");
    EXPECT_EQ(Read("D:\\Other\\mine.txt"), "not the run's either");
    EXPECT_FALSE(Exists(system));
    EXPECT_EQ(Read("D:\\P\\keep.txt"), "the user's");
    EXPECT_EQ(Listing("D:\\"), (std::vector<std::string>{"Other", "P"}));
    EXPECT_FALSE(Exists(std::string("D:\\P\\") + kJournalFileName));
    const std::string log = LogBytes();
    for (const auto& line : {ErrorLine(std::string(kTextRollbackNotRemoved) + outside),
                             ErrorLine(std::string(kTextRollbackNotRemoved) + climbing),
                             ErrorLine(std::string(kTextRollbackNotRestored) + system)})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

}  // namespace
