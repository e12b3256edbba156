// Benchmarks beside the peer a user would pick instead: runs what the command line selects and then prints,
// for each pair that ran, the ratio of ours to the peer's. With --benchmark_out=FILE every row goes to the file
// too, with its counters, in the --benchmark_out_format asked for; a json file (the default) ends with one row
// per ratio, named "ratio/<label>", whose counter "ratio" holds it, so tools read the results from the file.
//
// A program calls zvbench::Initialize instead of benchmark::Initialize, then RunBesidePeers.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvbench {

struct PeerRatio {
    std::string label;          // what the ratio says, printed before it
    std::string ours;           // run names as the table prints them, e.g. "BM_Ours/threads:4"
    std::string peer;           //
    std::string counter;        // the counter compared; empty: real time per iteration
    bool peerOverOurs = false;  // printed as the peer's value over ours: for times where higher means faster
};

// Whether the command line asks for a json file.
inline bool& JsonFileAsked() {
    static bool asked = false;
    return asked;
}

// Notes whether the command line asks for a json file, then lets the library take its flags.
inline void Initialize(int* argc, char** argv) {
    const std::string out = "--benchmark_out=";
    const std::string format = "--benchmark_out_format=";
    bool file = false;
    bool json = true;
    for (int i = 1; i < *argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with(out)) {
            file = argument.size() > out.size();
        } else if (argument.starts_with(format)) {
            json = argument == format + "json";
        }
    }
    JsonFileAsked() = file && json;
    benchmark::Initialize(argc, argv);
}

// Keeps the last iteration run of every name that ran without error.
class RunMemory {
public:
    using Run = benchmark::BenchmarkReporter::Run;

    void Keep(const std::vector<Run>& runs) {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_runs[run.benchmark_name()] = run;
            }
        }
    }

    // The metric of a run, or a negative value when it did not run or has no such counter.
    double Value(const std::string& name, const std::string& counter) const {
        auto run = m_runs.find(name);
        if (run == m_runs.end()) {
            return -1;
        }
        if (counter.empty()) {
            return run->second.GetAdjustedRealTime();
        }
        auto value = run->second.counters.find(counter);
        return value == run->second.counters.end() ? -1 : static_cast<double>(value->second);
    }

    // The ratio of a pair, when both ran.
    std::optional<double> Ratio(const PeerRatio& ratio) const {
        const double ours = Value(ratio.ours, ratio.counter);
        const double peer = Value(ratio.peer, ratio.counter);
        if (ratio.peerOverOurs ? ours > 0 && peer >= 0 : ours >= 0 && peer > 0) {
            return ratio.peerOverOurs ? peer / ours : ours / peer;
        }
        return std::nullopt;
    }

private:
    std::map<std::string, Run> m_runs;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(RunMemory& memory) : m_memory(memory) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        m_memory.Keep(runs);
        ConsoleReporter::ReportRuns(runs);
    }

private:
    RunMemory& m_memory;
};

// The json file's reporter, which ends the file with the ratio rows.
class JsonFileReporter : public benchmark::JSONReporter {
public:
    JsonFileReporter(const RunMemory& memory, const std::vector<PeerRatio>& ratios)
        : m_memory(memory), m_ratios(ratios) {}

    void Finalize() override {
        std::vector<Run> rows;
        for (const PeerRatio& ratio : m_ratios) {
            if (const std::optional<double> value = m_memory.Ratio(ratio)) {
                Run row;
                row.run_name.function_name = "ratio/" + ratio.label;
                row.iterations = 1;
                row.counters["ratio"] = *value;
                rows.push_back(row);
            }
        }
        if (!rows.empty()) {
            JSONReporter::ReportRuns(rows);
        }
        JSONReporter::Finalize();
    }

private:
    const RunMemory& m_memory;
    const std::vector<PeerRatio>& m_ratios;
};

// Runs the selected benchmarks (after Initialize) and prints the ratios of the pairs that both ran.
inline void RunBesidePeers(const std::vector<PeerRatio>& ratios) {
    RunMemory memory;
    RatioReporter display(memory);
    // Without a json file asked for, the library makes the file reporter the command line asks for, if any.
    std::unique_ptr<JsonFileReporter> file =
        JsonFileAsked() ? std::make_unique<JsonFileReporter>(memory, ratios) : nullptr;
    benchmark::RunSpecifiedBenchmarks(&display, file.get());
    for (const PeerRatio& ratio : ratios) {
        if (const std::optional<double> value = memory.Ratio(ratio)) {
            std::printf("ratio  %-60s %8.2f\n", ratio.label.c_str(), *value);
        }
    }
    std::fflush(stdout);
}

}  // namespace zvbench
