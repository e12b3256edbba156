#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "DeliveredLines.h"
#include "HoldPoint.h"
#include "LogStartup.h"
#include "LogStateManager.h"
#include "RingControl.h"
#include "SavedSettings.h"
#include "ShmArchiver.h"
#include "runtimelog/LogControl.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
using Varnix::Testing::WaitUntil;
namespace {

using namespace std::chrono_literals;

// Statements at WARN under a configuration at WARN: the close's own INFO line stays out of the files.
constexpr unsigned int kLevel = kLevelWarn;
constexpr const char* kFunction = "Reconfigure::Writer";

// A statement as the system makes one, gate first; true when it passed the gate.
bool Log(int writer, std::int64_t sequence) {
    if (!LogGate(kLevel)) {
        return false;
    }
    WriteLog(kWriterTexts[writer], sequence, static_cast<unsigned char>(kLevel), kFunction, 0, 0);
    return true;
}

HoldPoint gGate;

// The log folder of the reconfiguration the calling thread makes, and those of the reconfigurations in the order they
// came to their ends.
thread_local int tFolder = -1;
std::mutex gEndedMutex;
std::vector<int> gEnded;

class Reconfigure : public ::testing::Test {
protected:
    void SetUp() override {
        Varnix::Testing::WriteFile(m_config, "[log]\nlogLevel = warn\n");
        // What earlier tests of this process dropped is not this test's.
        TakeDropped();
    }
    void TearDown() override { CloseResource(); }

    // Restarts logging into the n-th log folder.
    void Configure(int n) { LogDoConfigure(m_config, LogDir(n)); }
    std::string LogDir(int n) const { return m_dir / ("logs" + std::to_string(n)); }
    // What the log folders hold, in the order given.
    Delivered Read(const std::vector<int>& folders) const {
        Delivered delivered;
        for (const int n : folders) {
            delivered.ReadRolledFiles(LogDir(n) + "/" + ProgramLogName());
        }
        return delivered;
    }
    // The folders `first` to `last`, in that order.
    static std::vector<int> Folders(int first, int last) {
        std::vector<int> folders;
        for (int n = first; n <= last; ++n) {
            folders.push_back(n);
        }
        return folders;
    }
    // Joins the writers and ends logging; then each statement that passed the gate (`passed`) is in the `folders`
    // (in the order logging went into them), whole and in order, or counted by a drop line. Gives what they hold.
    Delivered JoinAndCheckEachWrittenOrCounted(std::vector<std::thread>& writers, const std::vector<int>& folders,
                                               const std::atomic<std::int64_t>& passed) const {
        for (auto& t : writers) {
            t.join();
        }
        CloseResource();
        const Delivered d = Read(folders);
        EXPECT_EQ(d.torn, 0);
        EXPECT_EQ(d.outOfOrder, 0);
        EXPECT_EQ(d.droppedBytes, 0);
        EXPECT_EQ(d.Written() + d.droppedLines, passed.load())
            << d.Written() << " written, " << d.droppedLines << " counted as dropped";
        return d;
    }

    // Four writers that log without pause while `writing` holds, adding up the statements that passed the gate and
    // those it refused.
    static std::vector<std::thread> StartFourWritersFlatOut(const std::atomic<bool>& writing,
                                                            std::atomic<std::int64_t>& passed,
                                                            std::atomic<std::int64_t>& refused) {
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&, w] {
                std::int64_t sequence = 0;
                std::int64_t gated = 0;
                while (writing.load()) {
                    gated += Log(w, sequence++) ? 1 : 0;
                }
                passed += gated;
                refused += sequence - gated;
            });
        }
        return writers;
    }

    // Four writers log without pause while logging is reconfigured `reconfigurations` times, each time once a statement
    // is held at `gate` (where given), which goes on once the reconfiguration has ended. No statement is refused, and
    // each is written or counted.
    void ReconfigureWhileFourWritersLogFlatOut(int reconfigurations, HoldPoint* gate = nullptr) {
        Configure(0);
        std::atomic<bool> writing{true};
        std::atomic<std::int64_t> passed{0};
        std::atomic<std::int64_t> refused{0};
        std::vector<std::thread> writers = StartFourWritersFlatOut(writing, passed, refused);
        int last = 0;
        for (; last < reconfigurations; ++last) {
            if (gate != nullptr) {
                gate->Arm();
                if (!gate->AwaitHeld(60s)) {
                    ADD_FAILURE() << "no statement came to its gate";
                    break;
                }
            }
            Configure(last + 1);
            if (gate != nullptr) {
                gate->Release();
            }
        }
        if (gate != nullptr) {
            gate->Release();
        }
        writing = false;
        JoinAndCheckEachWrittenOrCounted(writers, Folders(0, last), passed);
        EXPECT_EQ(refused.load(), 0) << "statements found no ring while it was replaced";
    }

    const SavedSettings m_savedSettings;
    TempDir m_dir;
    const std::string m_config = m_dir / "log.cfg";
    const ShortLines m_shortLines;
};

TEST_F(Reconfigure, LinesLoggedJustBeforeGoToTheFileTheyWereLoggedFor) {
    int folder = 0;
    for (const std::int64_t lines : {10, 1000, 50000}) {
        SCOPED_TRACE(lines);
        const int before = folder++;
        const int after = folder++;
        Configure(before);
        for (std::int64_t i = 0; i < lines; ++i) {
            ASSERT_TRUE(Log(0, i));
        }
        Configure(after);
        CloseResource();
        const Delivered written = Read({before});
        EXPECT_EQ(written.lines[0], lines);
        EXPECT_EQ(written.last[0], lines - 1);
        EXPECT_EQ(written.outOfOrder + written.torn, 0);
        const Delivered later = Read({after});
        EXPECT_EQ(later.Written() + later.torn + later.otherLines, 0);
        EXPECT_EQ(written.droppedLines + written.droppedBytes + later.droppedLines + later.droppedBytes, 0);
    }
}

// A statement reads the instance before it enters the ring, and a reconfiguration may replace the ring in between (a
// line handed to the ring it read stands for such a statement here): its line goes into the ring that replaced it and
// is written. One that finds the log closed is counted, by a drop line that says so.
TEST_F(Reconfigure, ALineForARingReplacedMeanwhileIsWrittenAndOneForAClosedLogIsCountedAsSuch) {
    const auto hand = [](RingHead* ring, std::int64_t sequence) {
        const std::string line = kWriterTexts[0] + std::to_string(sequence) + "\n";
        return ring->Enqueue(line.data(), static_cast<unsigned int>(line.size()));
    };
    Configure(0);
    RingHead* const replaced = RingHead::GetInstance();
    Configure(1);
    EXPECT_GT(hand(replaced, 0), 0);
    RingHead* const closed = RingHead::GetInstance();
    CloseResource();
    EXPECT_EQ(hand(closed, 1), 0);
    // A worker that tells what the close counted.
    Configure(2);
    CloseResource();
    const Delivered d = Read({0, 1, 2});
    EXPECT_EQ(d.lines[0], 1);
    EXPECT_EQ(d.torn, 0);
    EXPECT_EQ(d.droppedLines, 1);
    EXPECT_THAT(
        Varnix::Testing::ReadFile(LogDir(2) + "/" + ProgramLogName()),
        ::testing::HasSubstr("|WARN|PF::Utils::LOG::ShmArchiver::Run|log lines dropped, the log was closed: 1\n"));
}

TEST_F(Reconfigure, StatementsRacingReconfigurationsAreWrittenOrCounted) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 6;
#if defined(__SANITIZE_THREAD__)
    constexpr std::int64_t kLinesPerRound = 5000;
#else
    constexpr std::int64_t kLinesPerRound = 20000;
#endif
    Configure(0);
    // The configuration in place, and how many writers are halfway through their lines of a round (summed over
    // rounds): each reconfiguration comes once every writer is halfway through the current round, so it meets
    // lines waiting in the ring and statements under way.
    std::atomic<int> configured{0};
    std::atomic<int> halfway{0};
    std::atomic<std::int64_t> passed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            std::int64_t sequence = 0;
            std::int64_t gated = 0;
            for (int round = 0; round <= kRounds; ++round) {
                WaitUntil([&] { return configured.load() >= round; }, 60s);
                for (std::int64_t i = 0; i < kLinesPerRound; ++i) {
                    gated += Log(w, sequence++) ? 1 : 0;
                    if (i == kLinesPerRound / 2) {
                        ++halfway;
                    }
                }
            }
            passed += gated;
        });
    }
    for (int round = 1; round <= kRounds; ++round) {
        EXPECT_TRUE(WaitUntil([&] { return halfway.load() >= kWriters * round; }, 60s));
        Configure(round);
        configured = round;
    }
    const Delivered d = JoinAndCheckEachWrittenOrCounted(writers, Folders(0, kRounds), passed);
    RecordProperty("written", std::to_string(d.Written()));
    RecordProperty("dropped", std::to_string(d.droppedLines));
}

// Four writers log without pause while logging is reconfigured again and again: every statement they make passes the
// gate, none finding the ring gone, and each is written or counted by a drop line.
TEST_F(Reconfigure, NoStatementIsRefusedWhileLoggingIsReconfigured) { ReconfigureWhileFourWritersLogFlatOut(5); }

// The state manager restarts the running archiver into another folder while four writers log: the worker stops before
// the names it writes by change, the next one writes into the new folder, and each statement is written or counted.
TEST_F(Reconfigure, ARestartOfTheRunningArchiverMovesTheLogIntoTheNewFolder) {
    Configure(0);
    std::atomic<bool> writing{true};
    std::atomic<std::int64_t> passed{0};
    std::atomic<std::int64_t> refused{0};
    std::vector<std::thread> writers = StartFourWritersFlatOut(writing, passed, refused);
    const std::string before = LogDir(0) + "/" + ProgramLogName();
    const std::string after = LogDir(1) + "/" + ProgramLogName();
    const auto written = [](const std::string& log) {
        std::error_code error;
        return std::filesystem::file_size(log, error) > 0 && !error;
    };
    EXPECT_TRUE(WaitUntil([&] { return written(before); }, 60s));
    EXPECT_TRUE(LogStateManager::GetInstance()->RestartArchiver(LogDir(1)));
    EXPECT_EQ(GetShmArchiver()->GetLogDir(), LogDir(1));
    EXPECT_TRUE(WaitUntil([&] { return written(after); }, 60s));
    writing = false;
    JoinAndCheckEachWrittenOrCounted(writers, Folders(0, 1), passed);
    EXPECT_EQ(refused.load(), 0);
}

// A statement's gate reads the instance and then the ring's active and level words; a reconfiguration replaces the
// ring in between. At each reconfiguration one of the writers' statements is held between its two reads (the gate's
// test hook) until the ring it read has been retired: the held statement reads a ring that is still there (the
// sanitizer build reports a read of memory given back), passes, and is written or counted like every other.
TEST_F(Reconfigure, AStatementHeldAtItsGateWhileItsRingIsReplacedReadsNoMemoryGivenBack) {
    SetGateHook([] { gGate.Reach(); });
    ReconfigureWhileFourWritersLogFlatOut(30, &gGate);
    SetGateHook(nullptr);
}

// Two threads reconfigure at once, each into a folder of its own with settings of its own, and a third closes the log
// beside them, round after round, while four writers log: the process lives, after each round the settings and the
// folder of the reconfiguration that ended last stand unless the close ended after it, and each statement that
// passed the gate is in a file or counted by a drop line.
TEST_F(Reconfigure, ReconfigurationsAndACloseMadeAtOnceTakeTurns) {
#if defined(__SANITIZE_THREAD__)
    constexpr int kRounds = 6;
#else
    constexpr int kRounds = 12;
#endif
    const std::string configs[2] = {m_config, m_dir / "debug.cfg"};
    Varnix::Testing::WriteFile(configs[1], "[log]\nlogLevel = debug\n");
    unsigned int levels[2] = {};
    for (int c : {1, 0}) {
        LogDoConfigure(configs[c], LogDir(0));
        levels[c] = RingHead::GetInstance()->LevelWord();
    }
    ASSERT_NE(levels[0], levels[1]);
    gEnded = {0};
    SetReconfigureStepHook([](ReconfigureStep step) {
        if (step == ReconfigureStep::OldWorkerJoined) {
            const std::lock_guard lock(gEndedMutex);
            gEnded.push_back(tFolder);
        }
    });
    std::atomic<bool> writing{true};
    std::atomic<std::int64_t> passed{0};
    std::atomic<std::int64_t> refused{0};
    std::vector<std::thread> writers = StartFourWritersFlatOut(writing, passed, refused);
    // Folders 1 and 2 are the first round's, 3 and 4 the second's, and so on.
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        const auto together = [&] {
            ++ready;
            while (ready.load() < 3) {
            }
        };
        std::vector<std::thread> changing;
        for (int c = 0; c < 2; ++c) {
            changing.emplace_back([&, c] {
                tFolder = 1 + 2 * round + c;
                together();
                LogDoConfigure(configs[c], LogDir(tFolder));
            });
        }
        changing.emplace_back([&] {
            together();
            CloseResource();
        });
        for (auto& t : changing) {
            t.join();
        }
        const RingHead* ring = RingHead::GetInstance();
        if (ring == nullptr) {
            continue;
        }
        const int last = [] {
            const std::lock_guard lock(gEndedMutex);
            return gEnded.back();
        }();
        EXPECT_EQ(ring->LevelWord(), levels[(last - 1) % 2]) << "round " << round;
        EXPECT_EQ(GetShmArchiver()->GetLogDir(), LogDir(last)) << "round " << round;
    }
    // A reconfiguration of its own that writes what the last close counted as dropped.
    tFolder = 2 * kRounds + 1;
    Configure(tFolder);
    SetReconfigureStepHook(nullptr);
    writing = false;
    JoinAndCheckEachWrittenOrCounted(writers, gEnded, passed);
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
