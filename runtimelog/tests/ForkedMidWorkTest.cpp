// Children forked without exec while another thread of their parent is in the middle of the library's work: a
// reconfiguration at each of its instants, a read of stored records, the conversion of a time stamp. The parent's
// thread is held there (a test hook, or the C library's own wait) while the child is forked and runs: each child ends,
// and each of its numbered lines is in the log or counted by a drop line.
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
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "ConfigureTurn.h"
#include "DeliveredLines.h"
#include "ForkingProgram.h"
#include "HoldPoint.h"
#include "LogStartup.h"
#include "SavedSettings.h"
#include "ShmArchiver.h"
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
