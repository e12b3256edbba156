// Reading stored records back: time per byte of a crafted buffer whose every record claims the rest of the
// buffer for a program that is not accepted. The work must grow with the buffer's size, not with its square.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "runtimelog/LogReader.h"

namespace {

using namespace PF::Utils::LOG;

// Foreign records of 45 bytes, each declaring a value that reaches the end of the buffer.
std::string CraftedRecords(std::size_t size) {
    const std::string program = "OtherProgram1";  // as long as an accepted name, so every head looks plausible
    const std::size_t recordBytes = sizeof(LogHead) + program.size();
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() + recordBytes <= size) {
        LogHead head;
        head.programLen = static_cast<std::uint16_t>(program.size());
        head.contentLen = static_cast<std::uint32_t>(size - bytes.size() - recordBytes);
        bytes.append(reinterpret_cast<const char*>(&head), sizeof(head)).append(program);
    }
    bytes.resize(size, '\0');
    return bytes;
}

// The reader reports every skipped byte on standard output; the benchmark discards it.
struct Discard : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_ParseCraftedRecords(benchmark::State& state) {
    std::string bytes = CraftedRecords(static_cast<std::size_t>(state.range(0)));
    Discard discard;
    std::streambuf* saved = std::cout.rdbuf(&discard);
    for (auto _ : state) {
        LogHead head;
        LogLineMap lines;
        benchmark::DoNotOptimize(
            ParseLogline(head, bytes.data(), static_cast<unsigned int>(bytes.size()), false, lines, ""));
    }
    std::cout.rdbuf(saved);
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["time_per_byte"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseCraftedRecords)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
