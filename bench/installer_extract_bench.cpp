// Throughput of unpacking one package: the installer's extraction against the unzip program.
// Each iteration unpacks into an emptied folder. Run: build/plain/bench/installer_extract_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "zip_writer.h"
#include "zv/win/path.h"
#include "zv/win/process.h"

namespace {

constexpr size_t kFiles = 64;
constexpr size_t kFileSize = 256 * 1024;

// A package of text-like (compressible) files below a temporary root, made once.
struct Package {
    Package() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zv-extract-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        setenv("ZV_WIN_ROOT", root.c_str(), 1);
        std::mt19937 random(42);
        const std::string words[] = {"alarm ", "tag ", "value ", "1024 ", "station\n", "PLC ", "recipe ", "0.5 "};
        std::vector<ZipEntry> entries;
        for (size_t i = 0; i < kFiles; ++i) {
            std::string data;
            while (data.size() < kFileSize) data += words[random() % 8];
            data.resize(kFileSize);
            entries.push_back({"bin/module" + std::to_string(i) + ".dat", std::move(data)});
        }
        MakeZip("D:\\package\\bench.zip", entries);
    }
    ~Package() { std::filesystem::remove_all(root); }
    std::string root;
};

Package& ThePackage() {
    static Package package;
    return package;
}

void BM_ExtractZipTo(benchmark::State& state) {
    ThePackage();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(zv::win::ToLinuxPath("D:\\out\\installer"));
        state.ResumeTiming();
        int rc = CInstallHelper::Instance()->ExtractZipTo("D:\\package\\", "D:\\out\\installer", "bench.zip");
        if (rc != 0) state.SkipWithError("extraction failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kFileSize));
}
BENCHMARK(BM_ExtractZipTo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipProgram(benchmark::State& state) {
    ThePackage();
    const std::string zip = zv::win::ToLinuxPath("D:\\package\\bench.zip");
    const std::string out = zv::win::ToLinuxPath("D:\\out\\unzip");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
        auto pid = zv::win::StartProgram("\\usr\\bin\\unzip", {"-o", "-q", zip, "-d", out}, "");
        uint32_t code = 1;
        if (!pid || zv::win::WaitForProgram(*pid, zv::win::kInfinite, &code) != zv::win::WaitResult::Exited ||
            code != 0)
            state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kFileSize));
}
BENCHMARK(BM_UnzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
