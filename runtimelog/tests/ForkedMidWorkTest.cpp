// Children forked without exec while another thread of their parent is in the middle of the library's work: a
// reconfiguration, a start-up or a switch of the state manager at each of its instants, a read of stored records, the
// conversion of a time stamp. The parent's thread is held there (a test hook, or the C library's own wait) while the
// child is forked and runs: each child ends, and each of its numbered lines is in the log or counted by a drop line.
// A child forked after a start that could not make its log folder (the parent's ring live, no worker behind it) logs
// so too, or says on standard error that it logs nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ConfigureTurn.h"
#include "DeliveredLines.h"
#include "ForkingProgram.h"
#include "HoldPoint.h"
#include "LogStartup.h"
#include "LogStateManager.h"
#include "SavedSettings.h"
#include "ShmArchiver.h"
#include "StartCalls.h"
#include "StoredRecords.h"
#include "runtimelog/LogControl.h"
#include "runtimelog/LogReader.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
using Varnix::Testing::WaitUntil;
namespace {

using namespace std::chrono_literals;

constexpr int kParentWriter = 0;
constexpr int kChildWriter = 4;
constexpr std::int64_t kParentLines = 100;
constexpr std::int64_t kChildLines = 100;
constexpr auto kChildDeadline = 30s;
// What a child that does not end as it should ends with.
constexpr int kRefused = 5;
constexpr int kMisread = 6;
constexpr int kNotHeld = 7;
constexpr int kPartlyRefused = 8;
constexpr int kNoStandardError = 9;

bool Log(int writer, std::int64_t sequence) {
    if (!LogGate(kLevelInfo)) {
        return false;
    }
    WriteLog(kWriterTexts[writer], sequence, static_cast<unsigned char>(kLevelInfo), "f", 0, 0);
    return true;
}

// Logs `count` numbered lines of the writer from `first` on; false at the first the gate refuses.
bool LogLines(int writer, std::int64_t first, std::int64_t count) {
    for (std::int64_t line = first; line < first + count; ++line) {
        if (!Log(writer, line)) {
            return false;
        }
    }
    return true;
}

class ForkedMidWork : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "ThreadSanitizer cannot follow a child forked from a process with threads that starts a thread";
#endif
        Varnix::Testing::WriteFile(m_config, "[log]\nlogLevel = info\n");
        Configure("before");
        ASSERT_TRUE(LogLines(kParentWriter, 0, kParentLines));
        // The worker is past its start, in which it allocates, and has written the lines: a child is forked only where
        // no thread of the test is in the allocator (ForkingProgram.cpp).
        const std::uint64_t begun = GetShmArchiver()->Passes();
        ASSERT_TRUE(WaitUntil([&] { return GetShmArchiver()->Passes() >= begun + 2; }, 60s));
    }
    void TearDown() override { CloseResource(); }

    void Configure(const std::string& folder) { LogDoConfigure(m_config, m_dir / folder); }

    // Forks a child that runs `child` (its exit status: 0 when all went well) and then exit(0), which closes its log as
    // the library's unload does. Gives its exit status, or none when it did not end in time.
    template <typename Child>
    std::optional<int> ForkChild(Child child) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            MarkForkedChild();
            const int status = child();
            if (status != 0) {
                ::_exit(status);
            }
            std::exit(0);
        }
        int status = 0;
        if (pid < 0 || !WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, kChildDeadline)) {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            return std::nullopt;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Ends logging and checks what the log folders hold: the parent's lines whole and once, and each of the child's
    // `childLines` in them or counted by a drop line.
    void CheckLines(std::int64_t parentLines, std::int64_t childLines) {
        CloseResource();
        Delivered d;
        for (const char* folder : {"before", "child", "after"}) {
            d.ReadRolledFiles(m_dir / folder + "/" + ProgramLogName());
        }
        EXPECT_EQ(d.torn + d.outOfOrder + d.droppedBytes + d.refusedBytes, 0);
        EXPECT_EQ(d.lines[kParentWriter], parentLines) << "the parent's lines";
        EXPECT_EQ(d.lines[kChildWriter] + d.droppedLines + d.refusedLines, childLines)
            << d.lines[kChildWriter] << " of the child's lines written, " << d.droppedLines + d.refusedLines
            << " counted as dropped";
    }

    const SavedSettings m_savedSettings;
    TempDir m_dir;
    const std::string m_config = m_dir / "log.cfg";
    const ShortLines m_shortLines;
};

// Where a child forked during a reconfiguration comes into its parent's work, and how it ends: exit(0) after its lines,
// or a reconfiguration of its own and more lines first.
struct Instant {
    const char* name;
    ReconfigureStep step;
    bool childReconfigures;
};

void PrintTo(const Instant& instant, std::ostream* out) { *out << instant.name; }

class ForkedDuringReconfiguration : public ForkedMidWork, public ::testing::WithParamInterface<Instant> {};

HoldPoint gStepHold;
std::atomic<ReconfigureStep> gHeldStep;

TEST_P(ForkedDuringReconfiguration, TheChildEndsAndLogsEachOfItsLinesOrCountsThem) {
    const Instant instant = GetParam();
    gHeldStep = instant.step;
    gStepHold.Arm();
    SetReconfigureStepHook([](ReconfigureStep step) {
        if (step == gHeldStep) {
            gStepHold.Reach();
        }
    });
    std::thread reconfiguring([&] { Configure("after"); });
    const bool held = gStepHold.AwaitHeld(60s);
    std::optional<int> child;
    if (held) {
        child = ForkChild([&] {
            if (!LogLines(kChildWriter, 0, kChildLines)) {
                return kRefused;
            }
            if (instant.childReconfigures) {
                Configure("child");
                if (!LogLines(kChildWriter, kChildLines, kChildLines)) {
                    return kRefused;
                }
            }
            return 0;
        });
    }
    gStepHold.Release();
    reconfiguring.join();
    SetReconfigureStepHook(nullptr);
    ASSERT_TRUE(held) << "the reconfiguration came to the instant";
    ASSERT_TRUE(child.has_value()) << "the child did not end";
    EXPECT_EQ(*child, 0) << "the child's exit status (" << kRefused << ": a statement found logging off)";
    ASSERT_TRUE(LogLines(kParentWriter, kParentLines, kParentLines));
    CheckLines(2 * kParentLines, (instant.childReconfigures ? 2 : 1) * kChildLines);
}

INSTANTIATE_TEST_SUITE_P(
    Instants, ForkedDuringReconfiguration,
    ::testing::Values(Instant{"WhileTheOldWorkerStops", ReconfigureStep::OldWorkerEnding, false},
                      Instant{"WhileTheOldWorkerStopsThenReconfigures", ReconfigureStep::OldWorkerEnding, true},
                      Instant{"BetweenTheOldWorkersJoinAndTheNewOnesStart", ReconfigureStep::OldWorkerJoined, false},
                      Instant{"BetweenTheJoinAndTheStartThenReconfigures", ReconfigureStep::OldWorkerJoined, true},
                      Instant{"BetweenTheNewRingsPreparationAndTheSwap", ReconfigureStep::FreshRingReady, false},
                      Instant{"BetweenThePreparationAndTheSwapThenReconfigures", ReconfigureStep::FreshRingReady,
                              true}),
    [](const ::testing::TestParamInfo<Instant>& info) { return std::string(info.param.name); });

// A thread of the parent that comes to an instant of a call that changes the log's state waits there until a child has
// been forked; which instants of which calls were met (the worker that a call stops comes to OldWorkerEnding, on no
// call of its own).
thread_local const char* tCall = "";
std::atomic<pid_t> gParent{0};
std::atomic<int> gArrivals{0};
std::atomic<int> gForks{0};
std::atomic<ReconfigureStep> gArrivedAt{};
std::mutex gMetMutex;
std::set<std::pair<std::string, ReconfigureStep>> gMet;

void AwaitAFork(ReconfigureStep step) {
    if (::getpid() != gParent.load()) {
        return;
    }
    {
        const std::lock_guard lock(gMetMutex);
        gMet.emplace(tCall, step);
    }
    gArrivedAt = step;
    const int arrival = ++gArrivals;
    // Nothing allocated while held: the child finds no lock of the allocator held by this thread.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (gForks.load() < arrival && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

bool Met(const char* call, ReconfigureStep step) {
    const std::lock_guard lock(gMetMutex);
    return gMet.count({call, step}) != 0;
}

// Workers forked one after the other, as a pre-fork service does, while one thread of the parent closes the log and
// opens it again (by Init, and by LogDoConfigure after a close and over a running worker) and another switches it with
// the state manager's calls, and a third logs. Each instant of each call holds its thread until a child has been
// forked there, among them those where the ring has gone live and its worker has not started yet. Each child ends, one
// forked where the ring was live logs, and each line of the children and of the parent is in a log file or counted by
// a drop line.
TEST_F(ForkedMidWork, AChildForkedAtAnyInstantOfACloseAnOpenOrAStateCallLogsEachOfItsLinesOrCountsThem) {
    constexpr int kOpenRounds = 2;
    constexpr int kStateRoundsAfter = 2;
    const std::string opened = m_dir / "opened";
    const std::string restarted = m_dir / "restarted";
    const std::string working = m_dir / "working";
    std::atomic<bool> logging{true};
    std::atomic<std::int64_t> parentPassed{0};
    std::thread parent([&] {
        for (std::int64_t line = kParentLines; logging.load();) {
            for (int burst = 0; burst < 20; ++burst) {
                parentPassed += Log(kParentWriter, line) ? 1 : 0;
                ++line;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    // Past its start, in which it allocates, before any child is forked.
    if (!WaitUntil([&] { return parentPassed.load() > 0; }, 60s)) {
        logging = false;
        parent.join();
        FAIL() << "the parent's writer logged nothing";
    }
    // Init writes into the working folder, the state manager's switches into the data folder's log folder.
    std::filesystem::create_directories(working);
    const std::filesystem::path savedWorking = std::filesystem::current_path();
    std::filesystem::current_path(working);
    ::setenv("ZV_VARNIX_HOME", m_dir.Path().c_str(), 1);
    ::setenv("ZV_VARNIX_DATA", m_dir.Path().c_str(), 1);
    const std::shared_ptr<LogStateManager> manager = LogStateManager::GetInstance();
    gParent = ::getpid();
    SetReconfigureStepHook(AwaitAFork);
    std::atomic<bool> openerDone{false};
    std::thread opener([&] {
        for (int round = 0; round < kOpenRounds; ++round) {
            CloseResource();
            tCall = "Init";
            Init();
            CloseReadThreadAndResource();
            tCall = "LogDoConfigure";
            LogDoConfigure(m_config, opened);
            LogDoConfigure(m_config, opened);
        }
        openerDone = true;
    });
    std::atomic<bool> stateDone{false};
    std::thread switching([&] {
        const auto allMet = [] {
            return Met("SetActiveState", ReconfigureStep::RingLive) &&
                   Met("SetSecondSwitch", ReconfigureStep::RingLive) &&
                   Met("RestartArchiver", ReconfigureStep::RingLive);
        };
        // Round after round while the opener goes on, and then until every switch has met a live ring.
        for (int after = 0; after < kStateRoundsAfter && !(openerDone.load() && allMet());) {
            after += openerDone.load() ? 1 : 0;
            tCall = "SetActiveState";
            manager->SetActiveState(0);
            manager->SetActiveState(1);
            tCall = "SetSecondSwitch";
            manager->SetSecondSwitch(true);
            manager->SetSecondSwitch(false);
            tCall = "StopLogging";
            manager->StopLogging();
            tCall = "RestartArchiver";
            manager->RestartArchiver(restarted);
            manager->RestartArchiver(restarted);
        }
        stateDone = true;
    });

    int children = 0;
    int hung = 0;
    int failed = 0;
    int refusedWhereLive = 0;
    std::int64_t childPassed = 0;
    while (!(openerDone.load() && stateDone.load()) || gForks.load() < gArrivals.load()) {
        if (gForks.load() == gArrivals.load()) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        const ReconfigureStep step = gArrivedAt;
        const std::int64_t first = children * kChildLines;
        // Half of them end by exit, which closes the log as the library's unload does, half close it first.
        const bool closes = children % 2 == 1;
        const std::optional<int> child = ForkChild([&] {
            if (!Log(kChildWriter, first)) {
                return kRefused;
            }
            if (!LogLines(kChildWriter, first + 1, kChildLines - 1)) {
                return kPartlyRefused;
            }
            if (closes) {
                CloseResource();
            }
            return 0;
        });
        ++children;
        ++gForks;
        if (!child.has_value()) {
            ++hung;
        } else if (*child == 0) {
            childPassed += kChildLines;
        } else if (*child == kRefused) {
            // Forked where the log was closed, or before the new ring of a reconfiguration of a closed or switched off
            // log went live: the child logs nothing, as its parent.
            refusedWhereLive += step == ReconfigureStep::FreshRingReady ? 0 : 1;
        } else {
            ++failed;
        }
    }
    opener.join();
    switching.join();
    logging = false;
    parent.join();
    SetReconfigureStepHook(nullptr);

    RecordProperty("children", std::to_string(children));
    EXPECT_EQ(hung, 0) << "children that did not end in time";
    EXPECT_EQ(failed, 0) << "children whose logging was switched off as they logged";
    EXPECT_EQ(refusedWhereLive, 0) << "children forked where the ring was live that found logging off";
    for (const char* call : {"Init", "LogDoConfigure", "SetActiveState", "SetSecondSwitch", "RestartArchiver"}) {
        EXPECT_TRUE(Met(call, ReconfigureStep::RingLive)) << call << ": no child forked once its ring went live";
    }
    for (const ReconfigureStep step :
         {ReconfigureStep::FreshRingReady, ReconfigureStep::OldWorkerJoined, ReconfigureStep::RingLive}) {
        EXPECT_TRUE(Met("LogDoConfigure", step)) << "LogDoConfigure: no child forked at instant " << int(step);
    }
    EXPECT_TRUE(Met("", ReconfigureStep::OldWorkerEnding)) << "no child forked as a stopped worker ended";

    CloseResource();
    std::filesystem::current_path(savedWorking);
    Delivered all;
    for (const std::string& log : {m_dir / "before", opened, working, m_dir / "log", restarted}) {
        Delivered d;
        d.ReadRolledFiles(log + "/" + ProgramLogName());
        EXPECT_EQ(d.torn + d.outOfOrder + d.droppedBytes + d.refusedBytes, 0) << log;
        for (const int writer : {kParentWriter, kChildWriter}) {
            all.lines[writer] += d.lines[writer];
        }
        all.droppedLines += d.droppedLines + d.refusedLines;
    }
    EXPECT_GT(childPassed, 0);
    EXPECT_EQ(all.lines[kParentWriter] + all.lines[kChildWriter] + all.droppedLines,
              kParentLines + parentPassed.load() + childPassed)
        << all.lines[kChildWriter] << " of the " << childPassed << " lines of " << children << " children written, "
        << all.lines[kParentWriter] << " of the parent's " << kParentLines + parentPassed.load() << ", "
        << all.droppedLines << " counted as dropped";
}

// A call that makes the ring live for a worker writing into `folder`, which cannot be made (the call throws, as
// before), and whether the folder can be made by the time a child forked after it logs.
struct FailedStart {
    const char* name;
    void (*call)(const std::string& config, const std::string& folder);
    bool folderMadeForTheChild;
};

void PrintTo(const FailedStart& start, std::ostream* out) { *out << start.name; }

class ForkedAfterAFailedStart : public ForkedMidWork, public ::testing::WithParamInterface<FailedStart> {};

// The ring of the parent is live with no worker behind it, its lines waiting there for a later start. A child forked
// then starts a worker of its own, which tries the folder again: its lines go into the folder where it can be made by
// then, and where it still cannot, the child says so on standard error and its later statements are refused. The
// parent's later start takes what its ring held as it does without the child.
TEST_P(ForkedAfterAFailedStart, TheChildLogsIntoTheFolderOrSaysItLogsNothing) {
    const FailedStart& start = GetParam();
    // The state manager's switches write into the data folder's log folder. No folder can be made under a regular file,
    // whatever the user.
    const std::string data = m_dir / "data";
    const std::string folder = data + "/log";
    Varnix::Testing::WriteFile(data, "");
    ::setenv("ZV_VARNIX_DATA", data.c_str(), 1);
    EXPECT_THROW(start.call(m_config, folder), std::filesystem::filesystem_error);
    ASSERT_TRUE(LogLines(kParentWriter, kParentLines, kParentLines)) << "the ring went live all the same";
    if (start.folderMadeForTheChild) {
        std::filesystem::remove(data);
    }
    const std::string err = m_dir / "child.err";
    const std::optional<int> child = ForkChild([&] {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
            return kNoStandardError;
        }
        if (!Log(kChildWriter, 0)) {
            return kRefused;
        }
        return LogLines(kChildWriter, 1, kChildLines - 1) ? 0 : kPartlyRefused;
    });
    ::unsetenv("ZV_VARNIX_DATA");
    ASSERT_TRUE(child.has_value()) << "the child did not end";
    const std::string said = Varnix::Testing::ReadFile(err);
    Delivered childs;
    childs.ReadRolledFiles(folder + "/" + ProgramLogName());
    if (start.folderMadeForTheChild) {
        EXPECT_EQ(*child, 0) << said;
        EXPECT_EQ(childs.lines[kChildWriter] + childs.droppedLines + childs.refusedLines, kChildLines)
            << childs.lines[kChildWriter] << " of the child's lines written; " << said;
    } else {
        EXPECT_EQ(*child, kPartlyRefused) << "the child's exit status (0: its statements went on into its ring)";
        EXPECT_THAT(said, ::testing::HasSubstr("ZVRuntimeLog: logging not started: "));
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    EXPECT_EQ(childs.lines[kParentWriter], 0);

    // A later start: the lines the parent's ring held are written or counted, none of the child's among them.
    Configure("after");
    ASSERT_TRUE(LogLines(kParentWriter, 2 * kParentLines, kParentLines));
    CloseResource();
    Delivered parents;
    for (const char* log : {"before", "after"}) {
        parents.ReadRolledFiles(m_dir / log + "/" + ProgramLogName());
    }
    EXPECT_EQ(parents.torn + parents.outOfOrder + parents.droppedBytes + parents.refusedBytes, 0);
    EXPECT_EQ(parents.lines[kChildWriter], 0);
    EXPECT_EQ(parents.lines[kParentWriter] + parents.droppedLines + parents.refusedLines, 3 * kParentLines)
        << parents.lines[kParentWriter] << " of the parent's lines written";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ForkedAfterAFailedStart,
    ::testing::Values(FailedStart{"LogDoConfigureOverARunningWorker", ConfigureAgain, false},
                      FailedStart{"LogDoConfigureOverARunningWorkerThenTheFolderIsFree", ConfigureAgain, true},
                      FailedStart{"LogDoConfigureAfterAClose", ConfigureAfterAClose, false},
                      FailedStart{"LogDoConfigureAfterACloseThenTheFolderIsFree", ConfigureAfterAClose, true},
                      FailedStart{"RestartArchiver", RestartTheArchiver, false},
                      FailedStart{"RestartArchiverThenTheFolderIsFree", RestartTheArchiver, true},
                      FailedStart{"SetActiveState", SwitchTheActiveStateOn, false},
                      FailedStart{"SetActiveStateThenTheFolderIsFree", SwitchTheActiveStateOn, true},
                      FailedStart{"SetSecondSwitch", SwitchTheSecondSwitchOn, false},
                      FailedStart{"SetSecondSwitchThenTheFolderIsFree", SwitchTheSecondSwitchOn, true}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return std::string(info.param.name); });

// A reconfiguration after a start that could not make its folder writes, on its own thread, what the parent's ring
// held meanwhile, before the worker of its new ring starts. A child forked while it writes starts a worker of its own
// and logs beside its parent; the parent's lines are written each once.
TEST_F(ForkedMidWork, AChildForkedWhileAReconfigurationWritesTheLinesThatWaitedLogsItsOwn) {
    const std::string data = m_dir / "data";
    const std::string folder = data + "/log";
    Varnix::Testing::WriteFile(data, "");
    EXPECT_THROW(LogDoConfigure(m_config, folder), std::filesystem::filesystem_error);
    ASSERT_TRUE(LogLines(kParentWriter, kParentLines, kParentLines)) << "the ring went live all the same";
    std::filesystem::remove(data);
    gHeldStep = ReconfigureStep::ClosedRingWriting;
    gStepHold.Arm();
    SetReconfigureStepHook([](ReconfigureStep step) {
        if (step == gHeldStep) {
            gStepHold.Reach();
        }
    });
    std::thread reconfiguring([&] { LogDoConfigure(m_config, folder); });
    const bool held = gStepHold.AwaitHeld(60s);
    std::optional<int> child;
    if (held) {
        child = ForkChild([&] { return LogLines(kChildWriter, 0, kChildLines) ? 0 : kRefused; });
    }
    gStepHold.Release();
    reconfiguring.join();
    SetReconfigureStepHook(nullptr);
    ASSERT_TRUE(held) << "the reconfiguration came to write what waited";
    ASSERT_TRUE(child.has_value()) << "the child did not end";
    EXPECT_EQ(*child, 0) << "the child's exit status (" << kRefused << ": a statement found logging off)";
    ASSERT_TRUE(LogLines(kParentWriter, 2 * kParentLines, kParentLines));
    CloseResource();
    Delivered d;
    for (const std::string& log : {m_dir / "before", folder}) {
        d.ReadRolledFiles(log + "/" + ProgramLogName());
    }
    EXPECT_EQ(d.torn + d.outOfOrder + d.droppedBytes + d.refusedBytes, 0);
    EXPECT_EQ(d.lines[kParentWriter], 3 * kParentLines) << "the parent's lines";
    EXPECT_EQ(d.lines[kChildWriter] + d.droppedLines + d.refusedLines, kChildLines)
        << d.lines[kChildWriter] << " of the child's lines written";
}

HoldPoint gGateHold;

// Two threads of a child forked without exec: one makes the child's first statement (which starts the child's worker)
// and is held at its gate until the other is closing the log, holding the turn of such calls; the close waits for the
// statement to leave the ring, so the statement goes on at once rather than wait for that turn. The child ends, and
// each of its statements that passed the gate is in the log or counted.
TEST_F(ForkedMidWork, AChildsFirstStatementGoesOnWhileAnotherThreadOfTheChildCloses) {
    const std::optional<int> child = ForkChild([&] {
        // Above the close's own line, which would start the worker on the closing thread first.
        RingHead::GetInstance()->SetLevel(kLevelWarn);
        gGateHold.Arm();
        SetGateHook([] { gGateHold.Reach(); });
        std::atomic<std::int64_t> passed{0};
        std::thread logging([&] {
            for (std::int64_t line = 0; line < kChildLines; ++line) {
                if (LogGate(kLevelWarn)) {
                    WriteLog(kWriterTexts[kChildWriter], line, static_cast<unsigned char>(kLevelWarn), "f", 0, 0);
                    ++passed;
                }
            }
        });
        const bool held = gGateHold.AwaitHeld(60s);
        std::thread closing([] { CloseResource(); });
        // The close holds the turn, and sleeps before it retires the ring.
        WaitUntil([] { return !ConfigureTurn(std::try_to_lock).Taken(); }, 60s);
        gGateHold.Release();
        logging.join();
        closing.join();
        SetGateHook(nullptr);
        // A worker that writes what the close counted.
        Configure("child");
        Varnix::Testing::WriteFile(m_dir / "passed", std::to_string(passed.load()));
        return held ? 0 : kNotHeld;
    });
    ASSERT_TRUE(child.has_value()) << "the child did not end";
    EXPECT_EQ(*child, 0) << "the child's exit status (" << kNotHeld << ": no statement came to its gate)";
    const std::int64_t passed = std::stoll("0" + Varnix::Testing::ReadFile(m_dir / "passed"));
    EXPECT_GT(passed, 0) << "no statement of the child passed its gate";
    CheckLines(kParentLines, passed);
}

HoldPoint gFormatHold;
LogFormatter gFormatter;

// A thread reads stored records and is held in the middle, as it formats the first (the formatter is the hook); a child
// forked meanwhile reads records of its own and logs.
TEST_F(ForkedMidWork, AChildForkedWhileAThreadReadsStoredRecordsReadsAndLogs) {
    constexpr int kRecords = 3;
    std::string stored;
    for (int i = 0; i < kRecords; ++i) {
        stored += Stored(Record{});
    }
    gFormatter = gParseLogFunction;
    gParseLogFunction = [](const LogHead& head, const std::string& function, const std::string& text,
                           const std::string& content) {
        gFormatHold.Reach();
        return gFormatter(head, function, text, content);
    };
    const auto read = [&] {
        std::string bytes = stored;
        LogHead head;
        LogLineMap lines;
        ParseLogline(head, bytes.data(), static_cast<unsigned int>(bytes.size()), lines, "");
        return lines["VarnixRuntime"].size();
    };
    gFormatHold.Arm();
    std::thread reading(read);
    const bool held = gFormatHold.AwaitHeld(60s);
    std::optional<int> child;
    if (held) {
        child = ForkChild([&] {
            if (read() != kRecords) {
                return kMisread;
            }
            return LogLines(kChildWriter, 0, kChildLines) ? 0 : kRefused;
        });
    }
    gFormatHold.Release();
    reading.join();
    gParseLogFunction = gFormatter;
    ASSERT_TRUE(held) << "the read came to its first record";
    ASSERT_TRUE(child.has_value()) << "the child did not end";
    EXPECT_EQ(*child, 0) << "the child's exit status (" << kMisread << ": its read did not give its records)";
    CheckLines(kParentLines, kChildLines);
}

// A thread converts a time stamp in a zone whose file is a pipe: the C library reads the zone while it holds its
// time-zone lock, and the thread is held there, inside the C library, until the pipe's writer lets it go. A child
// forked meanwhile logs: its time stamps are converted without that lock.
TEST_F(ForkedMidWork, AChildForkedWhileAThreadConvertsATimeStampLogs) {
    const std::string zone = m_dir / "zone";
    ASSERT_EQ(::mkfifo(zone.c_str(), 0600), 0);
    const char* tz = std::getenv("TZ");
    const std::optional<std::string> savedTz = tz == nullptr ? std::nullopt : std::optional<std::string>(tz);
    ::setenv("TZ", (":" + zone).c_str(), 1);
    std::thread converting([] {
        const std::time_t now = std::time(nullptr);
        static_cast<void>(std::localtime(&now));
    });
    // The open of the pipe's writing end succeeds once the reader is in its open, and lets it go on to its read, which
    // waits for bytes that never come until the writing end is closed.
    int writing = -1;
    const bool held = WaitUntil(
        [&] {
            writing = ::open(zone.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writing >= 0;
        },
        60s);
    std::optional<int> child;
    if (held) {
        child = ForkChild([] { return LogLines(kChildWriter, 0, kChildLines) ? 0 : kRefused; });
        ::close(writing);
    } else {
        // A reader still in its open goes on to a read that ends at once.
        ::close(::open(zone.c_str(), O_RDWR | O_CLOEXEC));
    }
    converting.join();
    if (savedTz.has_value()) {
        ::setenv("TZ", savedTz->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    ASSERT_TRUE(held) << "the conversion came to the zone's file";
    ASSERT_TRUE(child.has_value()) << "the child did not end";
    EXPECT_EQ(*child, 0);
    CheckLines(kParentLines, kChildLines);
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
