// The log path beside spdlog's asynchronous logger set up for the same job: one worker thread and a queue that never
// makes its callers wait (it overwrites its oldest message when full) and takes as many bytes as our ring.
//   - the caller's cost of a statement below the level,
//   - the caller's cost of a recorded statement on 1, 4 and 8 threads (each thread's own time per call, clocked
//     after the threads' start barrier; the median of five rounds), with what reached the files and what each
//     logger reported dropped,
//   - bursts of 100,000 and 1,000,000 lines from one thread and of 1,000,000 from two: how many reach the file, and
//     how fast,
//   - bursts of 250,000 lines from each of 4 processes of one program that share one log file: how fast they reach
//     it (spdlog's processes append to one file with its file sink).
// Every wait has a deadline, so the program always runs to its end. Run: build/plain/bench/runtimelog_bench
// (the files go below TMPDIR, /tmp by default).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PeerRatio.h"
#include "runtimelog/LogControl.h"
#include "runtimelog/WriteLog.h"

namespace {

using namespace PF::Utils::LOG;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFunction = "Varnix::PF::Service::SessionBase::SendRequestData";
constexpr const char* kText = "request sent, id ";
constexpr std::string_view kDropText = "log lines dropped, the ring was full: ";
constexpr auto kDrainDeadline = std::chrono::seconds(30);
constexpr auto kDeliveryDeadline = std::chrono::seconds(60);
constexpr auto kQuietEnd = std::chrono::milliseconds(500);  // no growth for this long: nothing more is coming
constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr const char* kSharedWriter = "--shared-writer";
constexpr int kSharingProcesses = 4;
constexpr std::int64_t kSharedLinesEach = 250000;
// Statements each thread makes in one round of the recorded rows, and rounds: both loggers take the same number.
constexpr std::int64_t kStatementsPerThread = 100000;
constexpr benchmark::IterationCount kRounds = 5;
// spdlog's queue holds as many bytes as our ring's data area.
constexpr std::size_t kPeerQueueSlots = (kRingBlockSize - kRingHeadSize) / sizeof(spdlog::details::async_msg);

fs::path gRoot;

// The statements of the rows: one below the loggers' level (INFO), one recorded.
enum class Level { kBelow, kRecorded };

// A fresh folder for one logger's files.
fs::path FreshFolder(const std::string& name) {
    fs::path folder = gRoot / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// What one run put into a logger's folder.
struct Delivery {
    std::int64_t lines = 0;    // statement lines in the files
    std::int64_t dropped = 0;  // lines the logger says it dropped
};

// Statement lines in the folder's files, and the lines our drop lines count.
Delivery ReadFolder(const fs::path& folder) {
    Delivery delivery;
    for (auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        for (std::string line; std::getline(file, line);) {
            if (line.find(kText) != std::string::npos) {
                ++delivery.lines;
            } else if (const auto at = line.find(kDropText); at != std::string::npos) {
                std::int64_t count = 0;
                std::from_chars(line.data() + at + kDropText.size(), line.data() + line.size(), count);
                delivery.dropped += count;
            }
        }
    }
    fs::remove_all(folder);
    return delivery;
}

// Our log restarted into a fresh folder, recording INFO and above.
class OurLog {
public:
    explicit OurLog(const std::string& name) : OurLog(FreshFolder(name)) {}
    explicit OurLog(fs::path folder) : m_folder(std::move(folder)) {
        LogDoConfigure("", m_folder.string());
        RingHead::GetInstance()->SetActive(1);
        RingHead::GetInstance()->SetLevel(kLevelInfo);
    }

    const fs::path& Folder() const { return m_folder; }
    void Write(Level level, std::int64_t value) const {
        const unsigned statementLevel = level == Level::kBelow ? kLevelDebug : kLevelInfo;
        if (LogGate(statementLevel)) {
            WriteLog(kText, value, static_cast<unsigned char>(statementLevel), kFunction, 0, 0);
        }
    }

    // Waits until the archiver has taken everything and stops it; what it dropped is in the files.
    static std::int64_t Close() {
        const auto end = Clock::now() + kDrainDeadline;
        while (RingHead::GetInstance() && RingHead::GetInstance()->Count() != 0 && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        CloseResource();
        return 0;
    }

    // Closes the log and reads the files.
    Delivery Finish() {
        Close();
        return ReadFolder(m_folder);
    }

private:
    fs::path m_folder;
};

// spdlog's asynchronous logger with its own worker, writing the same line layout into a fresh folder.
class PeerLog {
public:
    explicit PeerLog(const std::string& name) : PeerLog(FreshFolder(name), name) {}
    PeerLog(fs::path folder, const std::string& name)
        : m_folder(std::move(folder)),
          m_pool(std::make_shared<spdlog::details::thread_pool>(kPeerQueueSlots, 1)),
          m_logger(std::make_shared<spdlog::async_logger>(
              name, std::make_shared<spdlog::sinks::basic_file_sink_mt>((m_folder / "spdlog.log").string()), m_pool,
              spdlog::async_overflow_policy::overrun_oldest)) {
        m_logger->set_pattern("%Y-%m-%d %H:%M:%S.%e|%t|%l|%v");
        m_logger->set_level(spdlog::level::info);
    }

    const fs::path& Folder() const { return m_folder; }
    void Write(Level level, std::int64_t value) const {
        m_logger->log(level == Level::kBelow ? spdlog::level::debug : spdlog::level::info, "{}|{}{}", kFunction, kText,
                      value);
    }
    void Flush() const { m_logger->flush(); }

    // Lets the worker write everything queued and ends it; gives how many messages the queue dropped.
    std::int64_t Close() {
        const auto overrun = static_cast<std::int64_t>(m_pool->overrun_counter());
        m_logger.reset();
        m_pool.reset();  // the worker takes every queued message before it ends
        return overrun;
    }

    // Closes the log and reads the files.
    Delivery Finish() {
        const std::int64_t overrun = Close();
        Delivery delivery = ReadFolder(m_folder);
        delivery.dropped = overrun;
        return delivery;
    }

private:
    fs::path m_folder;
    std::shared_ptr<spdlog::details::thread_pool> m_pool;
    std::shared_ptr<spdlog::async_logger> m_logger;
};

// One thread's cost per call, clocked from the threads' start barrier to its last call, averaged over the threads.
template <typename Call>
void MeasureCaller(benchmark::State& state, Call call) {
    std::int64_t id = 0;
    auto it = state.begin();
    const auto end = state.end();  // every thread waits here for the others
    const auto start = Clock::now();
    for (; it != end; ++it) {
        call(++id);
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.counters["caller_ns"] =
        benchmark::Counter(ns / static_cast<double>(state.iterations()), benchmark::Counter::kAvgThreads);
}

template <typename Log>
void BelowLevel(benchmark::State& state, const std::string& name) {
    Log log(name);
    MeasureCaller(state, [&](std::int64_t id) { log.Write(Level::kBelow, id); });
    log.Finish();
}

void BM_OursBelowLevel(benchmark::State& state) { BelowLevel<OurLog>(state, "ours-below"); }
BENCHMARK(BM_OursBelowLevel);

void BM_SpdlogBelowLevel(benchmark::State& state) { BelowLevel<PeerLog>(state, "spdlog-below"); }
BENCHMARK(BM_SpdlogBelowLevel);

// Rounds of kStatementsPerThread recorded lines from every thread. Before each round thread 0 starts a fresh logger;
// the threads' clocks start when the round's start barrier lets them go; after the others have finished, thread 0
// counts the files. caller_ns is the median over the rounds of the threads' mean time per call.
template <typename Log>
void Recorded(benchmark::State& state, const std::string& name) {
    static std::unique_ptr<Log> log;
    static std::unique_ptr<std::barrier<>> roundBarrier;
    static std::vector<double> threadNs;
    const int thread = state.thread_index();
    if (thread == 0) {
        roundBarrier = std::make_unique<std::barrier<>>(state.threads());
        threadNs.assign(static_cast<std::size_t>(state.threads()), 0);
    }
    std::vector<double> roundNs;
    Delivery total;
    for (auto _ : state) {  // every thread waits at the loop's start until thread 0 has made the barrier
        if (thread == 0) {
            log = std::make_unique<Log>(name);
        }
        roundBarrier->arrive_and_wait();
        const auto start = Clock::now();
        for (std::int64_t id = 1; id <= kStatementsPerThread; ++id) {
            log->Write(Level::kRecorded, id);
        }
        threadNs[static_cast<std::size_t>(thread)] =
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kStatementsPerThread;
        roundBarrier->arrive_and_wait();
        if (thread == 0) {
            roundNs.push_back(std::accumulate(threadNs.begin(), threadNs.end(), 0.0) / state.threads());
            const Delivery delivery = log->Finish();
            total.lines += delivery.lines;
            total.dropped += delivery.dropped;
            log.reset();
        }
    }
    if (thread != 0) {
        return;
    }
    std::nth_element(roundNs.begin(), roundNs.begin() + roundNs.size() / 2, roundNs.end());
    const std::int64_t statements = state.iterations() * state.threads() * kStatementsPerThread;
    state.counters["caller_ns"] = roundNs[roundNs.size() / 2];
    state.counters["statements"] = static_cast<double>(statements);
    state.counters["delivered"] = static_cast<double>(total.lines);
    state.counters["dropped"] = static_cast<double>(total.dropped);
    state.counters["unaccounted"] = static_cast<double>(statements - total.lines - total.dropped);
}

void BM_OursRecorded(benchmark::State& state) { Recorded<OurLog>(state, "ours-recorded"); }
BENCHMARK(BM_OursRecorded)->Iterations(kRounds)->Threads(1)->Threads(4)->Threads(8);

void BM_SpdlogRecorded(benchmark::State& state) { Recorded<PeerLog>(state, "spdlog-recorded"); }
BENCHMARK(BM_SpdlogRecorded)->Iterations(kRounds)->Threads(1)->Threads(4)->Threads(8);

// Both loggers write "YYYY-MM-DD hh:mm:ss.mmm|thread|level|function|text<ten digits>" and a line feed.
std::uintmax_t BurstLineBytes() {
    return std::string("2026-01-01 00:00:00.000|").size() + std::to_string(CurrentThreadId()).size() +
           std::string("|INFO|").size() + std::string(kFunction).size() + 1 + std::string(kText).size() + 10 + 1;
}

std::uintmax_t FolderBytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (auto& entry : fs::directory_iterator(folder, error)) {
        total += entry.file_size(error);
    }
    return total;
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

void Flush(const OurLog&) {}
void Flush(const PeerLog& log) { log.Flush(); }

// A burst of range(0) lines from range(1) threads into a fresh folder; the clock starts when the threads are let go
// and runs until the last line is in the file.
template <typename Log>
void Burst(benchmark::State& state, const std::string& name) {
    const std::int64_t burst = state.range(0);
    const auto producers = static_cast<int>(state.range(1));
    Delivery total;
    double seconds = 0;
    for (auto _ : state) {
        Log log(name);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                std::int64_t id = 1000000000 + p * burst;  // ten digits: every line equally long
                for (std::int64_t i = 0; i < burst / producers; ++i) {
                    log.Write(Level::kRecorded, ++id);
                }
            });
        }
        const auto begin = Clock::now();
        go = true;
        for (auto& t : threads) {
            t.join();
        }
        Flush(log);
        const double taken = SecondsUntilDelivered(log.Folder(), BurstLineBytes() * burst, begin);
        const Delivery delivery = log.Finish();
        state.SetIterationTime(taken);
        seconds += taken;
        total.lines += delivery.lines;
        total.dropped += delivery.dropped;
    }
    state.counters["lines_per_second"] = static_cast<double>(total.lines) / seconds;
    state.counters["delivered_pct"] =
        100.0 * static_cast<double>(total.lines) / static_cast<double>(burst * state.iterations());
    state.counters["dropped"] = static_cast<double>(total.dropped);
}

// Lines and writing threads of the bursts.
void BurstArgs(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"lines", "threads"})->Args({100000, 1})->Args({1000000, 1})->Args({1000000, 2});
    bench->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_OursBurst(benchmark::State& state) { Burst<OurLog>(state, "ours-burst"); }
BENCHMARK(BM_OursBurst)->Apply(BurstArgs);

void BM_SpdlogBurst(benchmark::State& state) { Burst<PeerLog>(state, "spdlog-burst"); }
BENCHMARK(BM_SpdlogBurst)->Apply(BurstArgs);

// Waits until `ready` answers true, within `deadline`; its last answer.
template <typename Ready>
bool WaitFor(Ready ready, std::chrono::seconds deadline) {
    const auto end = Clock::now() + deadline;
    while (!ready() && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return ready();
}

// One of the processes of the shared-log rows (this program started with kSharedWriter): says it is ready, waits for
// the go file, logs its lines into the log file of the folder, lets its logger write them all, tells what it dropped
// and ends.
int SharedWriter(const std::string& kind, const fs::path& folder, int index) {
    const auto run = [&](auto& log) {
        std::ofstream(folder / ("ready" + std::to_string(index))).flush();
        if (!WaitFor([&] { return fs::exists(folder / "go"); }, kStartDeadline)) {
            return 3;
        }
        std::int64_t id = 1000000000 + index * kSharedLinesEach;  // ten digits: every line equally long
        for (std::int64_t i = 0; i < kSharedLinesEach; ++i) {
            log.Write(Level::kRecorded, ++id);
        }
        // Ours says in the file what it dropped; spdlog's count goes into a file of its own.
        if (const std::int64_t dropped = log.Close(); dropped != 0) {
            std::ofstream(folder / ("dropped" + std::to_string(index))) << kDropText << dropped << "\n";
        }
        return 0;
    };
    if (kind == "ours") {
        OurLog log(folder);
        return run(log);
    }
    PeerLog log(folder, "shared" + std::to_string(index));
    return run(log);
}

// Starts kSharingProcesses writers of this program into a fresh folder, lets them go at once and waits until all
// have ended; the clock runs from the go to the folder's last growth.
void Shared(benchmark::State& state, const std::string& kind) {
    Delivery total;
    double seconds = 0;
    for (auto _ : state) {
        const fs::path folder = FreshFolder(kind + "-shared");
        std::vector<pid_t> writers;
        for (int index = 0; index < kSharingProcesses; ++index) {
            std::vector<std::string> args{"/proc/self/exe", kSharedWriter, kind, folder.string(),
                                          std::to_string(index)};
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
                writers.push_back(pid);
            }
        }
        const bool ready = WaitFor(
            [&] {
                for (int index = 0; index < kSharingProcesses; ++index) {
                    if (!fs::exists(folder / ("ready" + std::to_string(index)))) {
                        return false;
                    }
                }
                return true;
            },
            kStartDeadline);
        const auto begin = Clock::now();
        std::ofstream(folder / "go").flush();
        std::uintmax_t seen = 0;
        auto lastGrowth = begin;
        std::size_t ended = 0;
        const auto end = Clock::now() + kDeliveryDeadline;
        while (ready && ended < writers.size() && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (const std::uintmax_t now = FolderBytes(folder); now != seen) {
                seen = now;
                lastGrowth = Clock::now();
            }
            ended = static_cast<std::size_t>(std::count_if(writers.begin(), writers.end(), [](pid_t& pid) {
                if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = -1;
                }
                return pid < 0;
            }));
        }
        for (const pid_t pid : writers) {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        const double taken = std::chrono::duration<double>(lastGrowth - begin).count();
        const Delivery delivery = ReadFolder(folder);
        state.SetIterationTime(taken);
        seconds += taken;
        total.lines += delivery.lines;
        total.dropped += delivery.dropped;
    }
    state.counters["lines_per_second"] = static_cast<double>(total.lines) / seconds;
    state.counters["delivered_pct"] = 100.0 * static_cast<double>(total.lines) /
                                      static_cast<double>(kSharingProcesses * kSharedLinesEach * state.iterations());
    state.counters["dropped"] = static_cast<double>(total.dropped);
}

void BM_OursShared(benchmark::State& state) { Shared(state, "ours"); }
BENCHMARK(BM_OursShared)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SpdlogShared(benchmark::State& state) { Shared(state, "spdlog"); }
BENCHMARK(BM_SpdlogShared)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == kSharedWriter) {
        return SharedWriter(argv[2], argv[3], std::stoi(argv[4]));
    }
    zvbench::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "zvlog-bench-XXXXXX").string();
    gRoot = ::mkdtemp(pattern.data());
    std::printf("spdlog queue: %zu slots of %zu bytes, our ring: %u bytes\n", kPeerQueueSlots,
                sizeof(spdlog::details::async_msg), kRingBlockSize - kRingHeadSize);
    const auto row = [](const std::string& label, const std::string& name, const char* counter) {
        return zvbench::PeerRatio{label, "BM_Ours" + name, "BM_Spdlog" + name, counter};
    };
    const std::string recorded = "Recorded/iterations:" + std::to_string(kRounds) + "/threads:";
    std::vector<zvbench::PeerRatio> ratios{
        row("caller cost below the level, ours / spdlog", "BelowLevel", "caller_ns")};
    for (const char* threads : {"1", "4", "8"}) {
        ratios.push_back(row(std::string("caller cost of a recorded statement, ") + threads + " threads, ours / spdlog",
                             recorded + threads, "caller_ns"));
        ratios.push_back(row(std::string("lines in the file, ") + threads + " threads, ours / spdlog (up)",
                             recorded + threads, "delivered"));
    }
    for (const char* burst : {"100000/threads:1", "1000000/threads:1", "1000000/threads:2"}) {
        ratios.push_back(row(std::string("lines per second to the file, burst of ") + burst + ", ours / spdlog (up)",
                             std::string("Burst/lines:") + burst + "/iterations:3/manual_time", "lines_per_second"));
    }
    ratios.push_back(row(std::to_string(kSharingProcesses) +
                             " processes sharing one log file, lines per second to the file, ours / spdlog (up)",
                         "Shared/iterations:3/manual_time", "lines_per_second"));
    zvbench::RunBesidePeers(ratios);
    benchmark::Shutdown();
    fs::remove_all(gRoot);
    return 0;
}
