// Several processes of one program writing one log file, as its users run them: roll-overs made where the roll's lock
// cannot be used while one of them stalls, and processes killed in the middle of a write beside others that run on.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppendLock.h"
#include "ChildProcess.h"
#include "DeliveredLines.h"
#include "LeftFiles.h"
#include "LinuxSystem.h"
#include "LogRoll.h"
#include "RollFixture.h"
#include "RollLock.h"
#include "ShmArchiver.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
using Varnix::Testing::WaitUntil;
using Varnix::Testing::WriteFile;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

// Appends the writer's numbered lines in the library's line form, from `first` on, their times rising, to the file at
// `path` until it holds all but `room` bytes of a full file, in one write that the appends of the program's processes
// do not come into the middle of. Gives the number of the next line; `filled` tells which file took them.
std::int64_t FillWithFormedLines(const std::string& path, int writer, std::int64_t first, std::uint64_t room,
                                 std::optional<FileIdentity>* filled = nullptr) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0) << path;
    const std::uint64_t size = kRollFileBytes - room;
    std::string lines;
    std::int64_t next = first;
    for (;; ++next) {
        const std::string line = FormedLine(writer, next, std::min<std::int64_t>(next, 86399));
        if (static_cast<std::uint64_t>(status.st_size) + lines.size() + line.size() > size) {
            break;
        }
        lines += line;
    }
    EXPECT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);
    if (filled != nullptr) {
        *filled = IdentityOfStatus(status);
    }
    return next;
}

// Starts the writers 0 ... n - 1 of runtimelog_writer in the folder, each logging batches of `lines` until a file
// named "stop" stands there.
std::vector<std::unique_ptr<StartedChild>> StartWriters(int n, const std::string& lines, const std::string& folder) {
    std::vector<std::unique_ptr<StartedChild>> writers;
    for (int writer = 0; writer < n; ++writer) {
        writers.push_back(std::make_unique<StartedChild>(
            std::vector<std::string>{ZV_WRITER, std::to_string(writer), std::to_string(n), "100000", lines},
            ChildEnvironment({}), folder));
    }
    return writers;
}

// Lets the writers end and gives how many lines each issued (-1 for one that failed).
std::vector<std::int64_t> StopWriters(std::vector<std::unique_ptr<StartedChild>>& writers, const fs::path& folder) {
    WriteFile(folder / "stop", "");
    std::vector<std::int64_t> issued;
    for (const auto& writer : writers) {
        const ChildResult run = writer->Wait(kDeadline);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        issued.push_back(run.exitCode == 0 ? std::stoll(run.out) : -1);
    }
    return issued;
}

bool AllReady(const fs::path& folder, int writers) {
    for (int writer = 0; writer < writers; ++writer) {
        if (!fs::exists(folder / ("ready" + std::to_string(writer)))) {
            return false;
        }
    }
    return true;
}

// Four processes of one program share its log at a roll limit of 500, where the roll's lock cannot be used: another
// user put a file at its name in a folder all may write (as a shared one), or the program's own lock file has a second
// name. One of them stalls right after it has moved the full file aside, while the others fill the next file and one
// of them rolls it over. That next file begins with a line logged before the first line of the file moved aside (a
// process that stalled, or whose ring filled, writes older lines into a newer file). Once the roll-over goes on, no
// copy holds a line of a process newer than one of the same process in a newer copy, the roll limit holds, and the
// only lines gone are those of the two oldest copies, which the two roll-overs dropped.
TEST(SharedLog, RollOversWithoutTheLockKeepTheCopiesInTimeOrder) {
    constexpr int kRollLimit = 500;
    constexpr int kWriters = 3;
    struct Case {
        const char* name;
        bool otherUsersFile;  // else a second name of the program's own lock file
    } cases[] = {{"another user's file at the lock's name", true}, {"the lock file with a second name", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUsersFile && ::geteuid() != 0) {
            continue;  // only root acts as another user
        }
        TempDir dir;
        const std::string path = dir / "runtimelog_writer.log";
        const std::string lock = RollLockName(path);
        if (c.otherUsersFile) {
            fs::permissions(dir.Path(), fs::perms::all | fs::perms::sticky_bit);
            ASSERT_TRUE(AsUser(kOtherUser, [&] {
                const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                return fd >= 0 && ::close(fd) == 0;
            }));
        } else {
            WriteFile(lock, "");
            fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
            fs::create_hard_link(lock, dir / "backup.lock");
        }
        // Writer 7's lines, oldest first: one in each copy the limit keeps, then a full file.
        std::int64_t next = 0;
        for (int n = kRollLimit - 1; n >= 1; --n, ++next) {
            WriteFile(path + "_" + std::to_string(n), FormedLine(7, next, next));
        }
        WriteFile(path, "");
        next = FillWithFormedLines(path, 7, next, 64);

        const std::string go = dir / "go";
        StartedChild staller({ZV_ROLLER, path, std::to_string(kRollLimit),
                              std::to_string(static_cast<int>(RollStep::MovedAside)), "1", go},
                             ChildEnvironment({}), dir.Path().string());
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(go + ".reached") || staller.Ended(); }, kDeadline));
        ASSERT_FALSE(staller.Ended()) << staller.Wait(0ms).err;
        // Writer 7's next line, logged before the file moved aside began, begins the new file at the log's name.
        WriteFile(path, FormedLine(7, next++, 0));
        // The others write into it; it fills, and one of them rolls it over.
        std::vector<std::unique_ptr<StartedChild>> writers = StartWriters(kWriters, "100", dir.Path().string());
        ASSERT_TRUE(WaitUntil([&] { return AllReady(dir.Path(), kWriters); }, kDeadline));
        std::optional<FileIdentity> filled;
        next = FillWithFormedLines(path, 7, next, 64, &filled);
        ASSERT_TRUE(WaitUntil([&] { return IdentityAtPath(path + "_1") == filled; }, kDeadline));
        WriteFile(go, "");
        const ChildResult stalled = staller.Wait(kDeadline);
        EXPECT_EQ(stalled.exitCode, 0) << stalled.err;
        const std::vector<std::int64_t> issued = StopWriters(writers, dir.Path());

        Delivered d;
        d.ReadRolledFiles(path);
        EXPECT_EQ(d.outOfOrder, 0) << "a copy holds lines newer than the copy before it";
        EXPECT_EQ(d.torn + d.droppedLines + d.droppedBytes + d.refusedLines + d.refusedBytes, 0);
        for (int writer = 0; writer < kWriters; ++writer) {
            EXPECT_EQ(d.lines[writer], issued[writer]) << "writer " << writer;
        }
        EXPECT_EQ(d.lines[7], next - 2) << "only the two oldest copies went";
        EXPECT_EQ(d.last[7], next - 1);
        EXPECT_TRUE(fs::exists(path + "_" + std::to_string(kRollLimit - 1)));
        EXPECT_FALSE(fs::exists(path + "_" + std::to_string(kRollLimit)));
        for (const std::string& name : NamesIn(dir.Path())) {
            EXPECT_EQ(name.find(".rolling"), std::string::npos) << name;
        }
    }
}

// A process of the program forks a child that does not exec while it holds its locks: in the middle of a roll-over,
// its turn to append taken, and once more while it takes in a file a roll-over left beside the log. It is killed; the
// child lives on. The others take the turn, the roll's lock and the file beside the log at once: the child holds none.
TEST(SharedLog, AChildForkedInATurnHoldsNoLockOnceItsParentIsKilled) {
    struct Case {
        const char* name;
        RollStep step;
    } cases[] = {{"with the file moved aside", RollStep::MovedAside},
                 {"while a file left beside the log is taken in", RollStep::LeftoverChecked}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "app.log";
        WriteFile(path, FormedLine(7, 1, 1));
        WriteFile(path + ".rolling", FormedLine(7, 0, 0));
        const std::string go = dir / "go";
        StartedChild roller({ZV_ROLLER, path, "10", std::to_string(static_cast<int>(c.step)), "1", go, "fork"},
                            ChildEnvironment({}), dir.Path().string());
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(go + ".reached") || roller.Ended(); }, kDeadline));
        ASSERT_FALSE(roller.Ended()) << roller.Wait(0ms).err;
        const pid_t child = std::stoi(Varnix::Testing::ReadFile(go + ".child"));
        roller.Signal(SIGKILL);
        EXPECT_EQ(roller.Wait(kDeadline).signal, SIGKILL);

        const AppendLock turn(RollLockName(path), false, 10s);
        EXPECT_FALSE(turn.WaitedOut()) << "the turn";
        EXPECT_EQ(RollLock(path).Get(), RollLock::State::Held) << "the roll's lock";
        const LeftFiles left(path);
        EXPECT_EQ(left.FirstHeld(), "") << "the file beside the log";
        EXPECT_EQ(left.Files().size(), 1u);
        WriteFile(go, "");
        ::kill(child, SIGKILL);
    }
}

// Processes of one program are killed (SIGKILL) in the middle of writing mebibytes of long lines into the log file
// that two others go on writing into: whatever line a kill cut, every line of the two that run on reads back whole,
// once and in order.
TEST(SharedLog, AProcessKilledInTheMiddleOfALineCostsNoLineOfTheOthers) {
    constexpr int kRunning = 2;
    constexpr int kMostKills = 12;
    constexpr std::int64_t kCutsWanted = 2;
    TempDir dir;
    const std::string path = dir / "runtimelog_writer.log";
    std::vector<std::unique_ptr<StartedChild>> running = StartWriters(kRunning, "20", dir.Path().string());
    ASSERT_TRUE(WaitUntil([&] { return AllReady(dir.Path(), kRunning); }, kDeadline));
    // What stands at the log's name: which file, and its size.
    const auto status = [&] {
        struct stat s {};
        ::stat(path.c_str(), &s);
        return s;
    };
    std::int64_t cuts = 0;
    for (int kill = 0; kill < kMostKills && cuts < kCutsWanted; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const struct stat before = status();
        StartedChild cutter({ZV_WRITER, "cut"}, ChildEnvironment({}), dir.Path().string());
        // Its archiver writes mebibytes at once (its first look may come after its first line alone): the kill comes
        // once half of a second line is in the file, without a pause that would let the write end first.
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            const struct stat now = status();
            const off_t from = now.st_ino == before.st_ino ? before.st_size : 0;
            writing = now.st_size >= from + static_cast<off_t>(kCutLineBytes * 3 / 2);
        }
        ASSERT_TRUE(writing);
        cutter.Signal(SIGKILL);
        EXPECT_EQ(cutter.Wait(kDeadline).signal, SIGKILL);
        // One of the two that run on writes next, after whatever the kill left at the end of the file.
        const struct stat killed = status();
        ASSERT_TRUE(WaitUntil(
            [&] {
                const struct stat now = status();
                return now.st_ino != killed.st_ino || now.st_size > killed.st_size;
            },
            kDeadline));
        Delivered sofar;
        sofar.ReadRolledFiles(path);
        cuts = sofar.cutLines;
    }
    const std::vector<std::int64_t> issued = StopWriters(running, dir.Path());

    Delivered d;
    d.ReadRolledFiles(path);
    EXPECT_GE(d.cutLines, 1) << "no kill came in the middle of a write";
    EXPECT_EQ(d.torn + d.outOfOrder + d.droppedLines + d.droppedBytes + d.refusedLines + d.refusedBytes, 0);
    for (int writer = 0; writer < kRunning; ++writer) {
        EXPECT_EQ(d.lines[writer], issued[writer]) << "writer " << writer << ": " << d.cutLines << " lines cut";
    }
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
