// Several processes of one program writing one log file, as its users run them: roll-overs made where the roll's lock
// cannot be used while one of them stalls.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DeliveredLines.h"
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
// of them rolls it over. Once it goes on, every copy's lines are older than those of the copy before it, the roll limit
// holds, and the only lines gone are those of the two oldest copies, which the two roll-overs dropped.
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
        // The others make a new file at the log's name and write into it; it fills, and one of them rolls it over.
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

}  // namespace
}  // namespace PF::Utils::LOG::testing
