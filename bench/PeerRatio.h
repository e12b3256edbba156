// Benchmarks beside the peer a user would pick instead: runs what the command line selects and then prints,
// for each pair that ran, the ratio of ours to the peer's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zvbench {

struct PeerRatio {
    std::string label;    // what the ratio says, printed before it
    std::string ours;     // run names as the table prints them, e.g. "BM_Ours/threads:4"
    std::string peer;     //
    std::string counter;  // the counter compared; empty: real time per iteration
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_runs[run.benchmark_name()] = run;
            }
        }
        ConsoleReporter::ReportRuns(runs);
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

private:
    std::map<std::string, Run> m_runs;
};

// Runs the selected benchmarks (after benchmark::Initialize) and prints the ratios of the pairs that both ran.
inline void RunBesidePeers(const std::vector<PeerRatio>& ratios) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const PeerRatio& ratio : ratios) {
        const double ours = reporter.Value(ratio.ours, ratio.counter);
        const double peer = reporter.Value(ratio.peer, ratio.counter);
        if (ours >= 0 && peer > 0) {
            std::printf("ratio  %-60s %8.2f\n", ratio.label.c_str(), ours / peer);
        }
    }
    std::fflush(stdout);
}

}  // namespace zvbench
