#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>

#include "ChildProcess.h"
#include "testsupport/TempDir.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::ReadFile;
using Varnix::Testing::TempDir;
using Varnix::Testing::WriteFile;
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kHomeMissing = "ZV_VARNIX_HOME ENVIRONMENT IS NOT SETTING\n";
constexpr const char* kDataMissing = "ZV_VARNIX_DATA ENVIRONMENT IS NOT SETTING\n";
constexpr const char* kInfoLine = "|INFO|Probe::main|probe line at level 2\n";
constexpr const char* kDebugLine = "|DEBUG|Probe::main|probe line at level 1\n";
constexpr const char* kCloseLine =
    "|INFO|PF::Utils::LOG::CloseReadThreadAndResource|RingHead Deconstruction RingHead Set Nullptr\n";

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
        ++n;
    }
    return n;
}

std::string ProbeLog(const std::string& directory) { return ReadFile(directory + "/runtimelog_probe.log"); }

TEST(Startup, WithoutConfigurationLogsInfoIntoTheProgramFile) {
    TempDir dir;
    const ChildResult run = RunChild({ZV_PROBE}, ChildEnvironment({}), dir.Path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "local=1 ring=1 active=1 level=2\n");
    EXPECT_EQ(Occurrences(run.err, kHomeMissing), 2) << run.err;
    EXPECT_EQ(Occurrences(run.err, kDataMissing), 2) << run.err;
    const std::string log = ProbeLog(dir.Path().string());
    EXPECT_THAT(log, HasSubstr(kInfoLine));
    EXPECT_THAT(log, Not(HasSubstr(kDebugLine)));
    EXPECT_THAT(log, HasSubstr(kCloseLine));
}

TEST(Startup, ConfigurationFileTurnsLoggingOffForTheProcess) {
    TempDir dir;
    WriteFile(dir / "home/conf/RUNTIMELOG.cfg", "[log]\nlogLevel = trace\n");
    const ChildResult run =
        RunChild({ZV_PROBE}, ChildEnvironment({"ZV_VARNIX_HOME=" + (dir / "home"), "ZV_VARNIX_DATA=" + (dir / "data")}),
                 dir.Path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "local=0 ring=0\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "runtimelog_probe.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

TEST(Startup, DirectoryInPlaceOfTheConfigurationFileIsIgnored) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home/conf/RUNTIMELOG.cfg");
    const ChildResult run =
        RunChild({ZV_PROBE}, ChildEnvironment({"ZV_VARNIX_HOME=" + (dir / "home"), "ZV_VARNIX_DATA=" + (dir / "data")}),
                 dir.Path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "local=1 ring=1 active=1 level=2\n");
    EXPECT_THAT(ProbeLog(dir.Path().string()), HasSubstr(kInfoLine));
}

TEST(Startup, LogDoConfigureRestartsProcessLocalLogging) {
    TempDir dir;
    WriteFile(dir / "home/conf/RUNTIMELOG.cfg", "[log]\nlogLevel = info\n");
    WriteFile(dir / "debug.cfg", "[log]\nlogLevel = debug\n");
    WriteFile(dir / "inactive.cfg", "[log]\nlogActive = false\n");
    struct Case {
        std::string config;
        const char* out;
        bool infoRecorded;
        bool debugRecorded;
    };
    const Case cases[] = {
        {dir / "debug.cfg", "local=1 ring=1 active=1 level=1\n", true, true},
        {dir / "missing.cfg", "local=1 ring=1 active=1 level=2\n", true, false},
        {dir / "inactive.cfg", "local=1 ring=1 active=0 level=2\n", false, false},
    };
    for (const Case& c : cases) {
        const std::string logDir = dir / "nested/logs";
        std::filesystem::remove_all(dir / "nested");
        const ChildResult run =
            RunChild({ZV_PROBE, c.config, logDir},
                     ChildEnvironment({"ZV_VARNIX_HOME=" + (dir / "home"), "ZV_VARNIX_DATA=" + (dir / "data")}),
                     dir.Path().string());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.config;
        EXPECT_EQ(run.err.find(c.config + " not to open\n") != std::string::npos, c.config == dir / "missing.cfg");
        ASSERT_TRUE(std::filesystem::is_directory(logDir)) << c.config;
        const std::string log = ProbeLog(logDir);
        EXPECT_EQ(log.find(kInfoLine) != std::string::npos, c.infoRecorded) << c.config << log;
        EXPECT_EQ(log.find(kDebugLine) != std::string::npos, c.debugRecorded) << c.config << log;
    }
}

// A pipe in place of the log file: the archiver refuses it at once instead of waiting for a reader, and the program
// goes on and ends.
TEST(Startup, APipeInPlaceOfTheLogFileNeitherBlocksTheProgramNorItsEnd) {
    TempDir dir;
    const std::string logDir = dir / "logs";
    std::filesystem::create_directories(logDir);
    ASSERT_EQ(::mkfifo((logDir + "/runtimelog_probe.log").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "work");
    const ChildResult run =
        RunChild({ZV_PROBE, dir / "missing.cfg", logDir}, ChildEnvironment({}), dir / "work", std::chrono::seconds(30));
    ASSERT_FALSE(run.timedOut) << "the program hung";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("file open fail\n"));
}

// A program's start cannot make the log folder (a file stands where its parent should be), and no later start does:
// its lines wait for a start that never comes. As it ends it says on standard error how many it could not write.
TEST(Startup, AProgramWhoseStartNeverFindsItsFolderSaysAtItsEndWhatItCouldNotWrite) {
    TempDir dir;
    WriteFile(dir / "data", "");
    const ChildResult run =
        RunChild({ZV_PROBE, dir / "missing.cfg", dir / "data/logs"}, ChildEnvironment({}), dir.Path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "not configured\nlocal=1 ring=1 active=1 level=2\n");
    // The probe's INFO line and the close's own.
    EXPECT_THAT(run.err, HasSubstr("\nZVRuntimeLog: log lines dropped, the file refused them: 2\n")) << run.err;
    EXPECT_THAT(ProbeLog(dir.Path().string()), Not(HasSubstr(kInfoLine)));
}

TEST(Startup, FailedArchiverStartAtLoadLeavesTheHostRunning) {
    TempDir dir;
    const ChildResult run = RunChild({ZV_LOAD_PROBE, ZV_RUNTIMELOG_LIB}, ChildEnvironment({}), "/");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "loaded\n");
    EXPECT_THAT(run.err, HasSubstr("ZVRuntimeLog: logging not started: "));
}

// The program's file is replaced while it runs (a new file renamed onto its path, as a package's upgrade does), and
// the program then reconfigures its log: the log, its copies and its lock keep the program's name, so the lines of
// before and after the upgrade, and those of the new program's processes, go into one file.
TEST(Startup, TheLogKeepsTheProgramsNameAfterTheProgramsFileIsReplaced) {
    TempDir dir;
    const std::string program = dir / "bin/upgraded";
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(ZV_PROBE, program);
    WriteFile(dir / "bin/upgraded.new", "the new version");
    const std::string logDir = dir / "logs";
    const ChildResult run = RunChild({program, dir / "missing.cfg", logDir, dir / "bin/upgraded.new"},
                                     ChildEnvironment({}), dir.Path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(program), "the new version");
    for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
        EXPECT_THAT(entry.path().filename().string(), ::testing::StartsWith("upgraded.log"));
    }
    const std::string log = ReadFile(logDir + "/upgraded.log");
    EXPECT_EQ(Occurrences(log, kInfoLine), 2) << log;
    EXPECT_EQ(Occurrences(log, kCloseLine), 1) << log;
}

// The program's main returns while a detached thread of its own reconfigures the log again and again: the exit closes
// the log once the reconfiguration under way has ended, the reconfigurations after it do nothing, and the program ends
// quietly.
TEST(Startup, AProgramEndsQuietlyWhileAThreadOfItsReconfiguresTheLog) {
    TempDir dir;
    WriteFile(dir / "log.cfg", "[log]\nlogLevel = info\n");
    for (int run = 0; run < 5; ++run) {
        const ChildResult ended = RunChild({ZV_EXIT_PROBE, dir / "log.cfg", dir / "logs"}, ChildEnvironment({}),
                                           dir.Path().string(), std::chrono::seconds(60));
        ASSERT_EQ(ended.exitCode, 0) << "signal " << ended.signal << ": " << ended.err;
        EXPECT_THAT(ended.err, Not(HasSubstr("terminate"))) << ended.err;
    }
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
