// Cost of a log statement: skipped at the gate, recorded into the ring, and carried to the log file.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "LogControl.h"
#include "WriteLog.h"

namespace {

using namespace PF::Utils::LOG;

constexpr const char* kFunction = "Varnix::PF::Service::SessionBase::SendRequestData";

std::string gLogDir;
std::string gLogFile;

void Statement(unsigned level, std::int64_t value) {
    if (LogGate(level)) {
        WriteLog("request sent, id ", value, static_cast<unsigned char>(level), kFunction, 0, 0);
    }
}

// Bytes in the log file and its rolled copies.
std::uint64_t LoggedBytes() {
    std::uint64_t total = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string path = i == 0 ? gLogFile : gLogFile + "_" + std::to_string(i);
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            total += static_cast<std::uint64_t>(status.st_size);
        }
    }
    return total;
}

void BM_StatementBelowLevel(benchmark::State& state) {
    std::int64_t id = 0;
    for (auto _ : state) {
        Statement(kLevelDebug, ++id);
    }
}
BENCHMARK(BM_StatementBelowLevel);

void BM_RecordedStatement(benchmark::State& state) {
    std::int64_t id = 0;
    for (auto _ : state) {
        Statement(kLevelInfo, ++id);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordedStatement)->Threads(1)->Threads(4)->UseRealTime();

// Lines per second from the statement to the file: each batch fits the ring and is timed until the archiver
// has written all of it. Ten batches stay below the rolled copies the archiver keeps.
void BM_LinesToFile(benchmark::State& state) {
    constexpr int kBatch = 50000;
    // Ten-digit values and one thread make every line equally long.
    const std::uint64_t lineBytes = std::string("2026-01-01 00:00:00.000|").size() +
                                    std::to_string(CurrentThreadId()).size() + std::string("|INFO|").size() +
                                    std::string(kFunction).size() + std::string("|request sent, id ").size() + 10 + 1;
    std::int64_t id = 1000000000;
    for (auto _ : state) {
        const std::uint64_t target = LoggedBytes() + kBatch * lineBytes;
        for (int i = 0; i < kBatch; ++i) {
            Statement(kLevelInfo, ++id);
        }
        while (LoggedBytes() < target) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LinesToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/zvlog-bench-XXXXXX";
    gLogDir = ::mkdtemp(pattern);
    LogDoConfigure("", gLogDir);
    gLogFile = gLogDir + "/runtimelog_bench.log";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseResource();
    std::remove(gLogFile.c_str());
    for (int i = 1; i < 10; ++i) {
        std::remove((gLogFile + "_" + std::to_string(i)).c_str());
    }
    ::rmdir(gLogDir.c_str());
    return 0;
}
