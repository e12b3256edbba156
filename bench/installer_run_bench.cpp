// A whole new install of a package set of about 150 MB: the installer's install run beside what a user
// would do by hand, unzip of each package and cp of its files into the install folder.
//   build/plain/bench/installer_run_bench [benchmark flags]
// Before anything is timed both ways install once and the trees they make must hold the same files.
// Each iteration starts from an empty install folder; the registry and links live below a temporary root.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "PeerRatio.h"
#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "unzip_reference.h"
#include "zip_writer.h"
#include "zv/win/path.h"
#include "zv/win/process.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kProgramTimeoutMs = 600000;
constexpr unsigned kPackages = 6;
constexpr unsigned kFilesPerPackage = 50;
constexpr size_t kFileSize = 512 << 10;  // 6 x 50 x 512 KiB = 150 MiB

std::uint64_t gTreeBytes = 0;

std::string PackageName(unsigned i) { return "module" + std::to_string(i) + "-5.4.0.zip"; }

// Packages of text-like and random files (one in four does not compress), each with its manifest.
bool MakePackages() {
    for (unsigned p = 0; p < kPackages; ++p) {
        std::vector<ZipEntry> entries;
        for (unsigned f = 0; f < kFilesPerPackage; ++f) {
            const unsigned seed = p * kFilesPerPackage + f;
            entries.push_back({"module" + std::to_string(p) + "/lib" + std::to_string(f) + ".dat",
                               f % 4 == 3 ? RandomBytes(kFileSize, seed) : TextLikeBytes(kFileSize, seed)});
        }
        entries.push_back({"manifest.ini", "[general]\r\nserver=Server\\Module" + std::to_string(p) + "||m||2\r\n"});
        if (!MakeZip(".\\package\\" + PackageName(p), entries)) return false;
    }
    return true;
}

// The progress page of a run that nobody watches, with the plan of every package.
class QuietPage : public IInstallSink {
public:
    QuietPage() {
        for (unsigned p = 0; p < kPackages; ++p) plan_.AddComponent({PackageName(p), "Server"});
        plan_.CollectSelectedZips();
    }
    void OnProgressPos(int) override {}
    void OnStatusText(const std::string&) override {}
    void OnWorkFinished() override {}
    void OnUninstallDone() override {}
    void SetStatusText(const std::string&) override {}
    void SetPosition(int) override {}
    InstallPlan* ContentPlan() override { return &plan_; }
    InstallPlan* UpdatePlan() override { return nullptr; }

private:
    InstallPlan plan_;
};

bool InstallWithInstaller(const std::string& folder) {
    InstallDir = folder;
    FailedCopyList.clear();
    QuietPage page;
    CFileThread worker;
    worker.SetOwner(&page);
    return worker.InstallRun() == 0 && FailedCopyList.empty();
}

bool Run(const std::string& program, const std::vector<std::string>& args) {
    auto pid = zv::win::StartProgram(program, args, "");
    uint32_t code = 1;
    return pid && zv::win::WaitForProgram(*pid, kProgramTimeoutMs, &code) == zv::win::WaitResult::Exited && code == 0;
}

// What a user would do: unzip each package into a scratch folder, copy its files into the install
// folder, remove the scratch folder.
bool InstallWithUnzipAndCp(const std::string& folder) {
    const std::string target = zv::win::ToLinuxPath(folder), scratch = target + "/temp";
    std::error_code ec;
    fs::create_directories(target, ec);
    for (unsigned p = 0; p < kPackages; ++p) {
        const std::string unpacked = scratch + "/" + PackageName(p);
        if (!UnzipWithProgram(zv::win::ToLinuxPath(".\\package\\" + PackageName(p)), unpacked, kProgramTimeoutMs))
            return false;
        fs::remove(unpacked + "/manifest.ini", ec);
        if (!Run("\\bin\\cp", {"-r", unpacked + "/.", target})) return false;
    }
    fs::remove_all(scratch, ec);
    return true;
}

std::uint64_t TreeBytes(const std::string& folder) {
    std::uint64_t total = 0;
    for (auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".dat") total += e.file_size();
    return total;
}

// Installs once both ways and compares the package files; false (with the reason printed) when they differ.
bool BothInstallTheSameFiles() {
    if (!InstallWithInstaller("D:\\check\\installer\\") || !InstallWithUnzipAndCp("D:\\check\\cp\\")) {
        std::fprintf(stderr, "an install failed\n");
        return false;
    }
    const std::string mine = zv::win::ToLinuxPath("D:\\check\\installer"),
                      theirs = zv::win::ToLinuxPath("D:\\check\\cp");
    for (unsigned p = 0; p < kPackages; ++p) {
        const std::string module = "/module" + std::to_string(p);
        if (std::string difference = TreeDifference(mine + module, theirs + module); !difference.empty()) {
            std::fprintf(stderr, "the installed files differ: %s\n", difference.c_str());
            return false;
        }
    }
    gTreeBytes = TreeBytes(mine);
    std::printf("installed files equal: %llu bytes\n", static_cast<unsigned long long>(gTreeBytes));
    fs::remove_all(zv::win::ToLinuxPath("D:\\check"));
    return true;
}

void Measure(benchmark::State& state, bool (*install)(const std::string&)) {
    const std::string folder = "D:\\out\\";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(zv::win::ToLinuxPath(folder));
        state.ResumeTiming();
        if (!install(folder)) state.SkipWithError("install failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gTreeBytes));
}

void BM_InstallRun(benchmark::State& state) { Measure(state, InstallWithInstaller); }
BENCHMARK(BM_InstallRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UnzipAndCp(benchmark::State& state) { Measure(state, InstallWithUnzipAndCp); }
BENCHMARK(BM_UnzipAndCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    zvbench::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    std::string pattern = (fs::temp_directory_path() / "zv-install-bench-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    setenv("ZV_WIN_ROOT", root.c_str(), 1);
    setenv("ZV_WIN_DESKTOP", (root + "/desktop").c_str(), 1);
    setenv("ZV_WIN_PROGRAMS", (root + "/programs").c_str(), 1);
    zv::win::SetProgramFolderForTesting(root + "/prog");
    // The setup folder holds the installer's own program, which a run copies as the product's uninstaller: without it
    // the run fails.
    InstallerFileName = "quillset.exe";
    fs::create_directories(root + "/prog");
    std::ofstream(root + "/prog/" + InstallerFileName) << "the installer";
    int result = 1;
    if (MakePackages() && BothInstallTheSameFiles()) {
        zvbench::RunBesidePeers({{"whole install time, installer / unzip + cp", "BM_InstallRun/iterations:3/real_time",
                                  "BM_UnzipAndCp/iterations:3/real_time", ""}});
        result = 0;
    }
    benchmark::Shutdown();
    fs::remove_all(root);
    return result;
}
