// Throughput of unpacking one package: the installer's extraction beside the unzip program, on the same archive.
//   build/plain/bench/installer_extract_bench [--zip=PATH] [benchmark flags]
// Without --zip a package of text-like and random files is made. Before anything is timed both extract the
// archive once, and the trees they make must be equal. Each iteration unpacks into an emptied folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "PeerRatio.h"
#include "quillset/install_helper.h"
#include "unzip_reference.h"
#include "zip_writer.h"
#include "zv/win/path.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kUnzipTimeoutMs = 600000;
// ExtractWithInstaller passes the folder and file name of this path separately, so a change here
// must be made there too.
const std::string kPackage = "D:\\package\\bench.zip";

// Unpacked size of one tree, set by BothExtractTheSameTree before the benchmarks run; both scale
// their byte rate by it.
std::uint64_t gTreeBytes = 0;

// A package of 48 text-like and 16 random files of 256 KiB.
bool MakeDefaultPackage() {
    std::vector<ZipEntry> entries;
    // The index also picks the content: files 3, 7, ... 63 are random, 16 of the 64, and the whole
    // tree is 64 x 256 KiB = 16 MiB.
    for (unsigned i = 0; i < 64; ++i)
        entries.push_back({"bin/module" + std::to_string(i) + ".dat",
                           i % 4 == 3 ? RandomBytes(256 << 10, i) : TextLikeBytes(256 << 10, i)});
    return MakeZip(kPackage, entries);
}

std::uint64_t TreeBytes(const std::string& folder) {
    std::uint64_t total = 0;
    for (auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

int ExtractWithInstaller(const std::string& folder) {
    return CInstallHelper::Instance()->ExtractZipTo("D:\\package\\", folder, "bench.zip");
}

// Extracts once both ways and compares the trees; false (with the reason printed) when they differ.
bool BothExtractTheSameTree() {
    const std::string mine = zv::win::ToLinuxPath("D:\\check\\installer");
    const std::string theirs = zv::win::ToLinuxPath("D:\\check\\unzip");
    if (int rc = ExtractWithInstaller("D:\\check\\installer"); rc != 0) {
        std::fprintf(stderr, "the installer's extraction failed: %d\n", rc);
        return false;
    }
    if (!UnzipWithProgram(zv::win::ToLinuxPath(kPackage), theirs, kUnzipTimeoutMs)) {
        std::fprintf(stderr, "unzip failed\n");
        return false;
    }
    if (std::string difference = TreeDifference(mine, theirs); !difference.empty()) {
        std::fprintf(stderr, "the extracted trees differ: %s\n", difference.c_str());
        return false;
    }
    // One size serves both benchmarks because the trees have just been found equal; it must be
    // taken before the check folder is removed.
    gTreeBytes = TreeBytes(mine);
    std::printf("extracted trees equal: %llu bytes\n", static_cast<unsigned long long>(gTreeBytes));
    fs::remove_all(zv::win::ToLinuxPath("D:\\check"));
    return true;
}

void BM_ExtractZipTo(benchmark::State& state) {
    for (auto _ : state) {
        // Deleting the tree of the previous iteration stays out of the measured time; when there
        // is none, remove_all simply returns.
        state.PauseTiming();
        fs::remove_all(zv::win::ToLinuxPath("D:\\out\\installer"));
        state.ResumeTiming();
        if (ExtractWithInstaller("D:\\out\\installer") != 0) state.SkipWithError("extraction failed");
    }
    // Counts unpacked bytes, not the size of the archive, as BM_UnzipProgram does, so the two
    // rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gTreeBytes));
}
BENCHMARK(BM_ExtractZipTo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipProgram(benchmark::State& state) {
    const std::string zip = zv::win::ToLinuxPath(kPackage);
    const std::string out = zv::win::ToLinuxPath("D:\\out\\unzip");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        if (!UnzipWithProgram(zip, out, kUnzipTimeoutMs)) state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gTreeBytes));
}
// Wall time is needed because unzip works in another process, whose CPU time is not counted in
// this one's; UseRealTime also adds the /real_time suffix that the names in main carry.
BENCHMARK(BM_UnzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    zvbench::Initialize(&argc, argv);
    std::string archive;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--zip=", 6) == 0) {
            // Skips the six characters of the option, so --zip=/a/b.zip gives /a/b.zip. A repeated
            // option overrides the earlier one, and an empty path falls back to the made package.
            archive = argv[i] + 6;
        } else {
            std::fprintf(stderr, "unknown argument %s (use --zip=PATH and benchmark flags)\n", argv[i]);
            return 2;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "zv-extract-bench-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    setenv("ZV_WIN_ROOT", root.c_str(), 1);
    bool ready = false;
    if (archive.empty()) {
        ready = MakeDefaultPackage();
    } else {
        std::error_code error;
        fs::create_directories(fs::path(zv::win::ToLinuxPath(kPackage)).parent_path(), error);
        // The target is made absolute because a relative link would be resolved from the folder of
        // the link, not from the working folder.
        fs::create_symlink(fs::absolute(archive, error), zv::win::ToLinuxPath(kPackage), error);
        ready = !error;
    }
    int result = 1;
    if (ready && BothExtractTheSameTree()) {
        zvbench::RunBesidePeers({{"extraction bytes per second, installer / unzip", "BM_ExtractZipTo/real_time",
                                  "BM_UnzipProgram/real_time", "bytes_per_second"}});
        result = 0;
    }
    benchmark::Shutdown();
    // Takes the package away with the root; an archive given with --zip survives, as remove_all
    // deletes the link without following it.
    fs::remove_all(root);
    return result;
}
