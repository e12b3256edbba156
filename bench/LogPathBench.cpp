// The log path beside spdlog's asynchronous logger, with the same message in the same run:
//   - the caller's cost of a recorded statement on 1 and 4 threads (per caller: each thread's own time per call),
//   - the cost of a statement below the level,
//   - bursts of 100,000 and 1,000,000 lines from one thread: how many reach the file, and how fast.
// Every wait has a deadline, so the program always runs to its end. Run: build/plain/bench/runtimelog_bench
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtimelog/LogControl.h"
#include "PeerRatio.h"
#include "runtimelog/WriteLog.h"

namespace {

using namespace PF::Utils::LOG;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFunction = "Varnix::PF::Service::SessionBase::SendRequestData";
constexpr const char* kText = "request sent, id ";
constexpr auto kDrainDeadline = std::chrono::seconds(10);
constexpr auto kDeliveryDeadline = std::chrono::seconds(60);
constexpr auto kQuietEnd = std::chrono::milliseconds(500);  // no growth for this long: nothing more is coming

fs::path gRoot;
std::shared_ptr<spdlog::logger> gSpdlog;
std::shared_ptr<spdlog::logger> gSpdlogOverrun;

void Statement(unsigned level, std::int64_t value) {
    if (LogGate(level)) {
        WriteLog(kText, value, static_cast<unsigned char>(level), kFunction, 0, 0);
    }
}

// A fresh folder for one logger's files.
fs::path FreshFolder(const std::string& name) {
    fs::path folder = gRoot / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Our log restarted into a fresh folder, recording INFO and above.
void StartOurLog(const std::string& name) {
    LogDoConfigure("", FreshFolder(name).string());
    RingHead::GetInstance()->SetActive(1);
    RingHead::GetInstance()->SetLevel(kLevelInfo);
}

// spdlog's asynchronous logger writing the same line layout into a fresh folder. Its defaults: one worker,
// 8192 queued messages, and callers wait while the queue is full.
std::shared_ptr<spdlog::logger> StartSpdlog(
    const std::string& name, spdlog::async_overflow_policy policy = spdlog::async_overflow_policy::block) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((FreshFolder(name) / "spdlog.log").string());
    auto logger = std::make_shared<spdlog::async_logger>(name, sink, spdlog::thread_pool(), policy);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e|%t|%l|%v");
    logger->set_level(spdlog::level::info);
    return logger;
}

void SpdlogStatement(spdlog::logger& logger, spdlog::level::level_enum level, std::int64_t value) {
    logger.log(level, "{}|{}{}", kFunction, kText, value);
}

// Waits until the ring is empty, at most kDrainDeadline.
void WaitRingDrained() {
    const auto end = Clock::now() + kDrainDeadline;
    while (RingHead::GetInstance() && RingHead::GetInstance()->Count() != 0 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::uintmax_t FolderBytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (auto& entry : fs::directory_iterator(folder, error)) {
        total += entry.file_size(error);
    }
    return total;
}

// Lines of the statement in the folder's files.
std::int64_t StatementLines(const fs::path& folder) {
    std::int64_t lines = 0;
    for (auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        for (std::string line; std::getline(file, line);) {
            lines += line.find(kText) != std::string::npos ? 1 : 0;
        }
    }
    return lines;
}

// Waits until the folder holds `bytes` or has stopped growing, within kDeliveryDeadline; gives the time from
// `start` to its last growth.
double SecondsUntilDelivered(const fs::path& folder, std::uintmax_t bytes, Clock::time_point start) {
    const auto deadline = Clock::now() + kDeliveryDeadline;
    std::uintmax_t seen = FolderBytes(folder);
    auto lastGrowth = Clock::now();
    while (seen < bytes && Clock::now() < deadline && Clock::now() - lastGrowth < kQuietEnd) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (std::uintmax_t now = FolderBytes(folder); now != seen) {
            seen = now;
            lastGrowth = Clock::now();
        }
    }
    return std::chrono::duration<double>(lastGrowth - start).count();
}

// One thread's cost per call, averaged over the threads.
template <typename Call>
void MeasureCaller(benchmark::State& state, Call call) {
    std::int64_t id = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        call(++id);
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.counters["caller_ns"] =
        benchmark::Counter(ns / static_cast<double>(state.iterations()), benchmark::Counter::kAvgThreads);
}

void BM_OursBelowLevel(benchmark::State& state) {
    MeasureCaller(state, [](std::int64_t id) { Statement(kLevelDebug, id); });
}
BENCHMARK(BM_OursBelowLevel);

void BM_SpdlogBelowLevel(benchmark::State& state) {
    MeasureCaller(state, [](std::int64_t id) { SpdlogStatement(*gSpdlog, spdlog::level::debug, id); });
}
BENCHMARK(BM_SpdlogBelowLevel);

void BM_OursRecorded(benchmark::State& state) {
    if (state.thread_index() == 0) {
        WaitRingDrained();  // what earlier runs left in the ring is not this run's
    }
    MeasureCaller(state, [](std::int64_t id) { Statement(kLevelInfo, id); });
}
BENCHMARK(BM_OursRecorded)->Threads(1)->Threads(4);

void BM_SpdlogRecorded(benchmark::State& state) {
    MeasureCaller(state, [](std::int64_t id) { SpdlogStatement(*gSpdlog, spdlog::level::info, id); });
}
BENCHMARK(BM_SpdlogRecorded)->Threads(1)->Threads(4);

// An extra row: spdlog set to drop its oldest queued message instead of making the caller wait.
void BM_SpdlogOverrunRecorded(benchmark::State& state) {
    MeasureCaller(state, [](std::int64_t id) { SpdlogStatement(*gSpdlogOverrun, spdlog::level::info, id); });
}
BENCHMARK(BM_SpdlogOverrunRecorded)->Threads(1)->Threads(4);

// A burst of range(0) lines from one thread into a fresh file; the time runs until the last line is in the file.
template <typename Start, typename Write, typename Finish>
void MeasureBurst(benchmark::State& state, const std::string& name, Start start, Write write, Finish finish) {
    const std::int64_t burst = state.range(0);
    std::int64_t delivered = 0;
    double seconds = 0;
    for (auto _ : state) {
        start(name);
        const fs::path folder = gRoot / name;
        const auto begin = Clock::now();
        std::int64_t id = 1000000000;  // ten digits: every line equally long
        for (std::int64_t i = 0; i < burst; ++i) {
            write(++id);
        }
        finish();
        // Both loggers write "YYYY-MM-DD hh:mm:ss.mmm|thread|level|function|text<ten digits>" and a line feed.
        const std::uintmax_t lineBytes = std::string("2026-01-01 00:00:00.000|").size() +
                                         std::to_string(CurrentThreadId()).size() + std::string("|INFO|").size() +
                                         std::string(kFunction).size() + 1 + std::string(kText).size() + 10 + 1;
        const double taken = SecondsUntilDelivered(folder, lineBytes * static_cast<std::uintmax_t>(burst), begin);
        const std::int64_t lines = StatementLines(folder);
        state.SetIterationTime(taken);
        seconds += taken;
        delivered += lines;
    }
    state.counters["lines_per_second"] = static_cast<double>(delivered) / seconds;
    state.counters["delivered_pct"] =
        100.0 * static_cast<double>(delivered) / static_cast<double>(burst * state.iterations());
}

void BM_OursBurst(benchmark::State& state) {
    MeasureBurst(
        state, "ours-burst", StartOurLog, [](std::int64_t id) { Statement(kLevelInfo, id); }, [] {});
}
BENCHMARK(BM_OursBurst)->Arg(100000)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SpdlogBurst(benchmark::State& state) {
    std::shared_ptr<spdlog::logger> logger;
    MeasureBurst(
        state, "spdlog-burst", [&](const std::string& name) { logger = StartSpdlog(name); },
        [&](std::int64_t id) { SpdlogStatement(*logger, spdlog::level::info, id); }, [&] { logger->flush(); });
}
BENCHMARK(BM_SpdlogBurst)->Arg(100000)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    zvbench::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "zvlog-bench-XXXXXX").string();
    gRoot = ::mkdtemp(pattern.data());
    spdlog::init_thread_pool(8192, 1);
    StartOurLog("ours");
    gSpdlog = StartSpdlog("spdlog");
    gSpdlogOverrun = StartSpdlog("spdlog-overrun", spdlog::async_overflow_policy::overrun_oldest);
    const auto row = [](const char* label, const char* name, const char* counter) {
        return zvbench::PeerRatio{label, std::string("BM_Ours") + name, std::string("BM_Spdlog") + name, counter};
    };
    zvbench::RunBesidePeers({
        row("caller cost below the level, ours / spdlog", "BelowLevel", "caller_ns"),
        row("caller cost of a recorded statement, 1 thread, ours / spdlog", "Recorded/threads:1", "caller_ns"),
        row("caller cost of a recorded statement, 4 threads, ours / spdlog", "Recorded/threads:4", "caller_ns"),
        {"same, 1 thread, ours / spdlog dropping its oldest", "BM_OursRecorded/threads:1",
         "BM_SpdlogOverrunRecorded/threads:1", "caller_ns"},
        {"same, 4 threads, ours / spdlog dropping its oldest", "BM_OursRecorded/threads:4",
         "BM_SpdlogOverrunRecorded/threads:4", "caller_ns"},
        row("lines per second to the file, burst of 100000, ours / spdlog", "Burst/100000/iterations:3/manual_time",
            "lines_per_second"),
        row("lines per second to the file, burst of 1000000, ours / spdlog", "Burst/1000000/iterations:3/manual_time",
            "lines_per_second"),
    });
    benchmark::Shutdown();
    gSpdlog.reset();
    gSpdlogOverrun.reset();
    spdlog::shutdown();
    CloseResource();
    fs::remove_all(gRoot);
    return 0;
}
