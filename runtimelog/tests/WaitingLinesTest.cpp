// Lines that wait in a ring no worker writes: those logged after a start that could not make the log folder, and those
// a stop of the archiver left. The next start writes them into the log it opens, a close into the log they were logged
// for: each once, whole and in order, and no drop line counts any of them.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "DeliveredLines.h"
#include "HoldPoint.h"
#include "LogStateManager.h"
#include "RingControl.h"
#include "SavedSettings.h"
#include "StartCalls.h"
#include "runtimelog/LogControl.h"
#include "testsupport/TempDir.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
namespace {

using namespace std::chrono_literals;

// Statements at WARN under a configuration at WARN: the close's own INFO line stays out of the files.
constexpr unsigned int kLevel = kLevelWarn;
constexpr int kWriter = 0;

bool Log(std::int64_t sequence) {
    if (!LogGate(kLevel)) {
        return false;
    }
    WriteLog(kWriterTexts[kWriter], sequence, static_cast<unsigned char>(kLevel), "f", 0, 0);
    return true;
}

// Logs the writer's numbered lines from `first` on; false at the first the gate refuses.
bool LogLines(std::int64_t first, std::int64_t count) {
    for (std::int64_t line = first; line < first + count; ++line) {
        if (!Log(line)) {
            return false;
        }
    }
    return true;
}

class WaitingLines : public ::testing::Test {
protected:
    void SetUp() override {
        Varnix::Testing::WriteFile(m_config, "[log]\nlogLevel = warn\n");
        // Init writes into the working folder; no RUNTIMELOG.cfg below the home folder; the state manager's switches
        // write into the data folder's log folder.
        std::filesystem::create_directories(m_working);
        std::filesystem::current_path(m_working);
        ::setenv("ZV_VARNIX_HOME", m_dir.Path().c_str(), 1);
        ::setenv("ZV_VARNIX_DATA", m_data.c_str(), 1);
        LogDoConfigure(m_config, m_before);
        // What earlier tests of this process dropped is not this test's.
        TakeDropped();
    }
    void TearDown() override {
        CloseResource();
        std::filesystem::current_path(m_savedWorking);
    }

    // Ends logging; then the log folders hold each of the writer's first `lines` lines once, whole and in order, and
    // no drop line.
    void CheckEachLineWrittenOnce(std::int64_t lines) const {
        CloseResource();
        Delivered d;
        for (const std::string& folder : {m_before, m_folder, m_after, m_working}) {
            d.ReadRolledFiles(folder + "/" + ProgramLogName());
        }
        EXPECT_EQ(d.lines[kWriter], lines);
        EXPECT_EQ(d.last[kWriter], lines - 1);
        EXPECT_EQ(d.torn + d.outOfOrder, 0);
        EXPECT_EQ(d.droppedLines + d.droppedBytes + d.refusedLines + d.refusedBytes, 0)
            << d.droppedLines << " lines counted as dropped, " << d.refusedLines << " as refused by the file";
    }

    const std::filesystem::path m_savedWorking = std::filesystem::current_path();
    const SavedSettings m_savedSettings;
    TempDir m_dir;
    const std::string m_config = m_dir / "log.cfg";
    const std::string m_before = m_dir / "before";
    const std::string m_after = m_dir / "after";
    const std::string m_working = m_dir / "working";
    const std::string m_data = m_dir / "data";
    // The folder of the state manager's switches.
    const std::string m_folder = m_data + "/log";
    const ShortLines m_shortLines;
};

void CloseAndInit(const std::string&, const std::string&) {
    CloseResource();
    Init();
}

// A start whose log folder cannot be made, and the retry once it can, which may first fail as the start did.
struct Retry {
    const char* name;
    StartCall start;
    StartCall retry;
    bool failsFirst;
};

void PrintTo(const Retry& retry, std::ostream* out) { *out << retry.name; }

class AfterAStartWithoutItsFolder : public WaitingLines, public ::testing::WithParamInterface<Retry> {};

// A start cannot make the log folder (a file stands where its parent should be) and throws; its ring is live with no
// worker behind it, and the lines logged meanwhile wait there. Once the folder can be made, the retry writes them: a
// reconfiguration into the log it opens, a close into the folder they were logged for, a restart of the archiver as its
// worker starts. A retry that fails as the start did keeps them waiting.
TEST_P(AfterAStartWithoutItsFolder, TheRetryWritesEachLineThatWaitedOnce) {
    constexpr std::int64_t kBefore = 100;
    constexpr std::int64_t kWaiting = 4000;
    constexpr std::int64_t kAfter = 100;
    const Retry& retry = GetParam();
    std::int64_t logged = 0;
    ASSERT_TRUE(LogLines(logged, kBefore));
    logged += kBefore;
    Varnix::Testing::WriteFile(m_data, "");
    EXPECT_THROW(retry.start(m_config, m_folder), std::filesystem::filesystem_error);
    ASSERT_TRUE(LogLines(logged, kWaiting)) << "the ring went live all the same";
    logged += kWaiting;
    if (retry.failsFirst) {
        EXPECT_THROW(retry.retry(m_config, m_folder), std::filesystem::filesystem_error);
        ASSERT_TRUE(LogLines(logged, kWaiting));
        logged += kWaiting;
    }
    std::filesystem::remove(m_data);
    retry.retry(m_config, m_folder);
    ASSERT_TRUE(LogLines(logged, kAfter));
    logged += kAfter;
    CheckEachLineWrittenOnce(logged);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, AfterAStartWithoutItsFolder,
    ::testing::Values(Retry{"LogDoConfigureThenLogDoConfigure", ConfigureAgain, ConfigureAgain, false},
                      Retry{"LogDoConfigureAfterACloseThenLogDoConfigure", ConfigureAfterAClose, ConfigureAgain, false},
                      Retry{"LogDoConfigureThenLogDoConfigureFailingFirst", ConfigureAgain, ConfigureAgain, true},
                      Retry{"LogDoConfigureThenACloseAndInit", ConfigureAgain, CloseAndInit, false},
                      Retry{"LogDoConfigureThenRestartArchiver", ConfigureAgain, RestartTheArchiver, false},
                      Retry{"RestartArchiverThenACloseAndInit", RestartTheArchiver, CloseAndInit, false},
                      Retry{"SetActiveStateThenLogDoConfigure", SwitchTheActiveStateOn, ConfigureAgain, false}),
    [](const ::testing::TestParamInfo<Retry>& info) { return std::string(info.param.name); });

// A call that stops the archiver on purpose, after the one that switches it on where there is one.
struct Stop {
    const char* name;
    void (*on)();
    void (*off)();
};

void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

// What comes after the stop: a reconfiguration, or a close and a start-up.
struct Next {
    const char* name;
    bool reconfigures;
};

void PrintTo(const Next& next, std::ostream* out) { *out << next.name; }

class LeftAtAStop : public WaitingLines, public ::testing::WithParamInterface<std::tuple<Stop, Next>> {};

HoldPoint gLastOfTheBurst;
constexpr std::int64_t kBurst = 20000;

// A burst of lines, the archiver busy writing them, and the archiver stopped by a state call; the burst's last
// statement has passed its gate and is held as it builds its line until the stop has ended, so that it goes into a ring
// no worker writes. A reconfiguration then writes what the stop left into the log it opens, a close into the log it
// was logged for.
TEST_P(LeftAtAStop, TheNextStartOrCloseWritesEachLineOfTheBurstOnce) {
    constexpr std::int64_t kAfter = 100;
    const auto& [stop, next] = GetParam();
    ModuleLogFormatter() = [](const LogHead&, const std::string&, const std::string& text, const std::string& value) {
        if (value == std::to_string(kBurst - 1)) {
            gLastOfTheBurst.Reach();
        }
        return text + value;
    };
    stop.on();
    gLastOfTheBurst.Arm();
    std::atomic<bool> burstLogged{false};
    std::thread burst([&] { burstLogged = LogLines(0, kBurst); });
    const bool held = gLastOfTheBurst.AwaitHeld(60s);
    stop.off();
    gLastOfTheBurst.Release();
    burst.join();
    ASSERT_TRUE(held) << "the burst's last statement came to its line";
    ASSERT_TRUE(burstLogged.load()) << "a statement of the burst found logging off";
    if (next.reconfigures) {
        LogDoConfigure(m_config, m_after);
    } else {
        CloseAndInit(m_config, m_after);
    }
    ASSERT_TRUE(LogLines(kBurst, kAfter));
    CheckEachLineWrittenOnce(kBurst + kAfter);
}

void Nothing() {}
void StopLogging() { LogStateManager::GetInstance()->StopLogging(); }
void ActiveStateOn() { LogStateManager::GetInstance()->SetActiveState(1); }
void ActiveStateOff() { LogStateManager::GetInstance()->SetActiveState(0); }
void SecondSwitchOn() { LogStateManager::GetInstance()->SetSecondSwitch(true); }
void SecondSwitchOff() { LogStateManager::GetInstance()->SetSecondSwitch(false); }

INSTANTIATE_TEST_SUITE_P(Stops, LeftAtAStop,
                         ::testing::Combine(::testing::Values(Stop{"StopLogging", Nothing, StopLogging},
                                                              Stop{"SetActiveState", ActiveStateOn, ActiveStateOff},
                                                              Stop{"SetSecondSwitch", SecondSwitchOn, SecondSwitchOff}),
                                            ::testing::Values(Next{"ThenLogDoConfigure", true},
                                                              Next{"ThenACloseAndInit", false})),
                         [](const ::testing::TestParamInfo<std::tuple<Stop, Next>>& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace PF::Utils::LOG::testing
