// Cost of a log statement below the level, beside spdlog's, and of rendering a result code.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "runtimelog/LogControl.h"
#include "runtimelog/RingHead.h"

#include <cstdint>
#include <memory>
#include <string>

#include "PeerRatio.h"
#include "common/LogStatement.h"
#include "common/ResultCodeToString.h"

namespace {

std::string Composed(int n) { return "value " + std::to_string(n); }

// The ring accepts ERROR and above; the DEBUG statement must cost no more than reading the header.
void LogStatementBelowLevel(benchmark::State& state) {
    PF::Utils::LOG::CloseResource();
    auto block = std::make_unique<std::uint64_t[]>(PF::Utils::LOG::kRingBlockSize / sizeof(std::uint64_t));
    PF::Utils::LOG::RingHead::Init(block.get(), static_cast<int>(PF::Utils::LOG::kRingBlockSize),
                                   PF::Utils::LOG::RingHead::instance);
    // Active, so that the statement passes the active test and stops at the level test it is here for.
    PF::Utils::LOG::RingHead::GetInstance()->SetActive(1);
    PF::Utils::LOG::RingHead::GetInstance()->SetLevel(PF::Utils::LOG::kLevelError);
    int n = 0;
    for (auto _ : state) {
        ZV_LOG(Debug, "Varnix::PF::Bench::LogStatementBelowLevel", "value:", Composed(++n));
        benchmark::ClobberMemory();
    }
    PF::Utils::LOG::RingHead::instance.store(nullptr);
}
BENCHMARK(LogStatementBelowLevel);

// spdlog's statement below its level: the level test before any formatting.
void SpdlogStatementBelowLevel(benchmark::State& state) {
    spdlog::logger logger("bench", std::make_shared<spdlog::sinks::null_sink_st>());
    logger.set_level(spdlog::level::err);
    int n = 0;
    for (auto _ : state) {
        logger.debug("value:value {}", ++n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SpdlogStatementBelowLevel);

void RenderResultCode(benchmark::State& state) {
    const auto code = static_cast<Varnix::PF::ResultCode>(0x8060001700080054);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Varnix::PF::Utility::ResultCodeToString(code));
    }
}
BENCHMARK(RenderResultCode);

}  // namespace

int main(int argc, char** argv) {
    zvbench::Initialize(&argc, argv);
    zvbench::RunBesidePeers(
        {{"statement below the level, ours / spdlog", "LogStatementBelowLevel", "SpdlogStatementBelowLevel", ""}});
    benchmark::Shutdown();
    return 0;
}
