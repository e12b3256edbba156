// The locks of a roll-over: the roll's lock file beside the log where another user or an administrator changed what
// stands at its name, and the lock of the file a roll-over moves, which processes of the library's earlier version
// roll over by and leave alone; and the turns that the appends take on the roll's lock file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppendLock.h"
#include "LogRoll.h"
#include "RollFixture.h"
#include "RollLock.h"
#include "ShmArchiver.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::HoldsFor;
using Varnix::Testing::ReadFile;
using Varnix::Testing::WaitUntil;
using Varnix::Testing::WriteFile;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRolls = 2;

class RollLockTest : public RollTest {
protected:
    // Logs a batch, then fills the log and logs a batch into it `kRolls` times: each batch finds the file full and
    // rolls it over first. Gives how many filler lines went in.
    std::int64_t FillAndRollOver() {
        LogBatch(0);
        std::int64_t filled = 0;
        for (int roll = 1; roll <= kRolls; ++roll) {
            filled += FillLog(m_path, 64);
            LogBatch(0);
            EXPECT_TRUE(fs::exists(Copy(roll))) << "roll-over " << roll;
        }
        LogBatch(1);
        return filled;
    }

    // Every file in the log folder stays within twice the roll size, and every line logged is in the log's files.
    void ExpectEveryLineWithinTwiceTheRollSize(std::int64_t filled) {
        for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
            if (entry.symlink_status().type() == fs::file_type::regular) {
                EXPECT_LT(entry.file_size(), 2 * kRollFileBytes) << entry.path();
            }
        }
        Delivered d;
        d.ReadRolledFiles(m_path);
        EXPECT_EQ(d.torn, 0);
        EXPECT_EQ(d.lines[0], m_sequence[0]);
        EXPECT_EQ(d.lines[1], m_sequence[1]);
        EXPECT_EQ(d.lines[6], filled);
    }
};

// Another user who may write the log folder (one writable by all with the sticky bit, as a shared folder is) puts
// something at the roll's lock's name before the program has made its own lock file: an empty file only that user may
// open, a link to the log, a link to nothing, a folder, a pipe. The roll-overs go on without the lock, which is said
// once, naming the lock's name and why: the log rolls over as it fills and no file reaches twice the roll size, a
// roll-over that a process ended half-way is finished (the file it left becomes the copy before the full files), and
// what the other user put there stays as it is.
TEST_F(RollLockTest, AnotherUsersThingAtTheLocksNameHoldsNoRollOverOff) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root acts as another user";
    }
    struct Case {
        const char* name;
        std::function<bool(const std::string& lock, const std::string& log)> put;
        mode_t type;
        const char* why;
    } cases[] = {
        {"an empty file only that user may open",
         [](const std::string& lock, const std::string&) {
             const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             return fd >= 0 && ::close(fd) == 0;
         },
         S_IFREG, "is another user's"},
        {"a link to the log",
         [](const std::string& lock, const std::string& log) { return ::symlink(log.c_str(), lock.c_str()) == 0; },
         S_IFLNK, "is a link"},
        {"a link to nothing",
         [](const std::string& lock, const std::string&) { return ::symlink("nowhere", lock.c_str()) == 0; }, S_IFLNK,
         "is a link"},
        {"a folder", [](const std::string& lock, const std::string&) { return ::mkdir(lock.c_str(), 0700) == 0; },
         S_IFDIR, "is a folder"},
        {"a pipe", [](const std::string& lock, const std::string&) { return ::mkfifo(lock.c_str(), 0600) == 0; },
         S_IFIFO, "is not a regular file"},
    };
    const std::string lock = RollLockName(m_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase(10);
        fs::permissions(m_dir.Path(), fs::perms::all | fs::perms::sticky_bit);
        ASSERT_TRUE(AsUser(kOtherUser, [&] { return c.put(lock, m_path); }));
        // The file a roll-over that a process ended half-way left beside the log.
        WriteFile(m_path + ".rolling", FormedLine(7, 0, 0));
        const StderrToFile err;
        m_archiver.Start();
        const std::int64_t filled = FillAndRollOver();
        const std::string told = err.Text();
        m_archiver.Stop();

        EXPECT_EQ(told, "log roll lock not used: " + lock + " " + c.why + "; roll-overs go on without it\n")
            << "said once";
        EXPECT_EQ(ReadFile(Copy(kRolls + 1)), FormedLine(7, 0, 0)) << "the roll-over ended half-way is finished";
        EXPECT_FALSE(fs::exists(Copy(kRolls + 2)));
        ExpectEveryLineWithinTwiceTheRollSize(filled);
        struct stat status {};
        ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & S_IFMT, c.type) << "what the other user put there stays";
        EXPECT_EQ(status.st_uid, kOtherUser);
    }
}

// The program's own lock file after an administrator changed it: `chmod -R g+rX` on the log folder gave it mode 0640,
// or another mode lets others open it, or a backup gave it a second name (a hard link). A lock file with one name is
// set back to mode 0600 and used, which is said once. One with a second name may be another file as well (another
// program's lock, one that another user linked there): it is neither used nor changed, and the roll-overs go on
// without it, said once with the reason. Either way the log rolls over as it fills.
TEST_F(RollLockTest, TheProgramsOwnLockFileAnAdministratorChangedHoldsNoRollOverOff) {
    const std::string lock = RollLockName(m_path);
    const std::string notUsed = "log roll lock not used: " + lock +
                                " has 2 names (hard links), so it may be another file as well; roll-overs go on "
                                "without it\n";
    struct Case {
        const char* name;
        fs::perms mode;
        bool secondName;
        fs::perms after;
        std::string said;
    } cases[] = {
        {"open to its group (chmod -R g+rX)", static_cast<fs::perms>(0640), false,
         fs::perms::owner_read | fs::perms::owner_write,
         "log roll lock " + lock + " was open to others (mode 0640): set back to 0600\n"},
        {"open to all", static_cast<fs::perms>(0666), false, fs::perms::owner_read | fs::perms::owner_write,
         "log roll lock " + lock + " was open to others (mode 0666): set back to 0600\n"},
        {"a second name", static_cast<fs::perms>(0600), true, static_cast<fs::perms>(0600), notUsed},
        {"a second name and open to its group", static_cast<fs::perms>(0640), true, static_cast<fs::perms>(0640),
         notUsed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase(10);
        WriteFile(lock, "");
        fs::permissions(lock, c.mode);
        if (c.secondName) {
            fs::create_hard_link(lock, m_dir / "backup.lock");
        }
        // Another user, of the lock file's group, opens it while it is open to others and holds the appends' turn.
        std::optional<LockHolder> reader;
        if (::geteuid() == 0 && !c.secondName) {
            fs::permissions(m_dir.Path(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
            ASSERT_EQ(::chown(lock.c_str(), ::geteuid(), kOtherUser), 0);
            reader.emplace(lock, kOtherUser, true);
            ASSERT_TRUE(reader->Held());
        }
        const StderrToFile err;
        m_archiver.Start();
        const std::int64_t filled = FillAndRollOver();
        const std::string told = err.Text();
        m_archiver.Stop();

        EXPECT_EQ(told, c.said) << "said once";
        ExpectEveryLineWithinTwiceTheRollSize(filled);
        EXPECT_EQ(fs::status(lock).permissions(), c.after);
        EXPECT_EQ(fs::hard_link_count(lock), c.secondName ? 2u : 1u);
        if (reader.has_value()) {
            EXPECT_FALSE(AppendLock(RollLockName(m_path), false, 0ms).WaitedOut())
                << "what the reader opened is no longer the lock";
        }
        EXPECT_EQ(NamesIn(m_dir.Path()).size(), c.secondName ? 5u : 4u) << "the log, its lock and two copies";
    }
}

// A kill ended a process as it made the roll's lock file anew, before the new file took the lock's name: an empty file
// of its own stands under the name it was made at. The next start takes it back; what else stands at such a name (a
// make under way, which holds its file's lock, another user's file, one that is not empty or is open to others) and a
// name of another form stay as they are.
TEST_F(RollLockTest, ALockFileAKillLeftUnmadeIsTakenBackAtTheNextStart) {
    struct Left {
        const char* end;  // after the lock's name
        const char* text;
        fs::perms perms;
        uid_t owner;
        bool held;
        bool stays;
    };
    const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
    const Left left[] = {
        {".a1B2c3", "", own, ::geteuid(), false, false},
        {".Made09", "", own, ::geteuid(), true, true},
        {".full01", "x", own, ::geteuid(), false, true},
        {".open01", "", own | fs::perms::group_read | fs::perms::others_read, ::geteuid(), false, true},
        {".other1", "", own, kOtherUser, false, true},
        {".short", "", own, ::geteuid(), false, true},
    };
    StartCase(10);
    const std::string lock = RollLockName(m_path);
    WriteFile(lock, "");
    fs::permissions(lock, own);
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (const Left& file : left) {
        if (file.owner != ::geteuid() && ::geteuid() != 0) {
            continue;  // only root gives a file to another user
        }
        const std::string name = lock + file.end;
        WriteFile(name, file.text);
        fs::permissions(name, file.perms);
        ASSERT_EQ(::chown(name.c_str(), file.owner, static_cast<gid_t>(-1)), 0) << name;
        if (file.held) {
            holders.push_back(std::make_unique<LockHolder>(name, ::geteuid()));
            ASSERT_TRUE(holders.back()->Held());
        }
    }
    m_archiver.Start();
    LogBatch(0);
    m_archiver.Stop();

    for (const Left& file : left) {
        if (file.owner == ::geteuid() || ::geteuid() == 0) {
            EXPECT_EQ(fs::exists(lock + file.end), file.stays) << file.end;
        }
    }
    EXPECT_TRUE(fs::exists(lock));
}

// What a process of the library's earlier version would find at a file beside the log, looking for a roll-over ended
// half-way as it does: whether it stands there, and whether its lock (flock) can be had.
struct EarlierVersionLook {
    std::string name;
    std::atomic<int> looks{0};
    std::atomic<int> takeable{0};

    void Look() {
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        ++looks;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ++takeable;
        }
        ::close(fd);
    }
};
EarlierVersionLook gEarlierVersion;

// A roll-over holds the lock (flock) of the file it moves at each of its steps, until the file is copy 1: a process of
// the earlier version, which takes a file beside the log whose lock it gets, starting meanwhile leaves it alone.
TEST_F(RollLockTest, ARollOverHoldsTheFileItMovesUntilItIsCopyOne) {
    StartCase(3);
    WriteFile(Copy(1), "copy 1\n");
    WriteFile(Copy(2), "copy 2\n");
    gEarlierVersion.name = m_path + ".rolling";
    m_archiver.Start();
    LogBatch(0);
    FillLog(m_path, 64);
    SetRollStepHook([](RollStep) { gEarlierVersion.Look(); });
    LogBatch(0);
    SetRollStepHook(nullptr);
    m_archiver.Stop();

    EXPECT_EQ(ReadFile(Copy(2)), "copy 1\n");
    EXPECT_GE(fs::file_size(Copy(1)), kRollFileBytes - 64);
    EXPECT_GE(gEarlierVersion.looks.load(), 2) << "the steps before the file became copy 1";
    EXPECT_EQ(gEarlierVersion.takeable.load(), 0);
}

// A process of the earlier version is in the middle of its roll-over: it holds the lock (flock) of the file it moved
// beside the log. A process that starts meanwhile leaves that file where it stands, as every pass that writes does
// while it stays held. Once it is let go (its process ended before the file became a copy), the next pass that writes
// takes it into the copies.
TEST_F(RollLockTest, ARollOverUnderWayIsNotTakenByAProcessStarting) {
    StartCase(10);
    WriteFile(Copy(1), FormedLine(7, 0, 0));
    const std::string rolling = m_path + ".rolling";
    WriteFile(rolling, FormedLine(7, 1, 1));
    {
        const LockHolder earlierRoll(rolling, ::geteuid());
        ASSERT_TRUE(earlierRoll.Held());
        m_archiver.Start();
        LogBatch(0);
        LogBatch(0);
        EXPECT_EQ(ReadFile(rolling), FormedLine(7, 1, 1)) << "the file of a roll-over under way is left alone";
        EXPECT_EQ(ReadFile(Copy(1)), FormedLine(7, 0, 0));
        EXPECT_FALSE(fs::exists(Copy(2)));
    }
    LogBatch(0);
    m_archiver.Stop();

    EXPECT_FALSE(fs::exists(rolling));
    EXPECT_EQ(ReadFile(Copy(1)), FormedLine(7, 1, 1));
    EXPECT_EQ(ReadFile(Copy(2)), FormedLine(7, 0, 0));
    EXPECT_FALSE(fs::exists(Copy(3)));
}

// While it lives, counts the times the file at a path is opened, by any process.
class OpenCount {
public:
    explicit OpenCount(const std::string& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(m_fd, path.c_str(), IN_OPEN), 0) << path;
    }
    ~OpenCount() { ::close(m_fd); }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    // The opens since the last call.
    int Take() {
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(m_fd, events, sizeof(events))) > 0;) {
            for (std::size_t at = 0; at < static_cast<std::size_t>(got); ++opens) {
                at += sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(events + at)->len;
            }
        }
        return opens;
    }

private:
    int m_fd;
};

// A user who may only read the log holds the lock (flock) of a file a roll-over left beside it, for as long as they
// like. The file stays out of the copies while it is held; once the hold has outlasted a roll-over's, standard error
// says so once, and the passes that write look at it again only now and then, not at each pass. Once it is let go,
// the next roll-over takes it into the copies.
TEST_F(RollLockTest, AFileLeftBesideTheLogThatAReaderHoldsIsSaidOnceAndLookedAtNowAndThen) {
    StartCase(10);
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    const std::string left = m_path + ".rolling";
    WriteFile(left, FormedLine(7, 0, 0));
    fs::permissions(left,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const uid_t reader = ::geteuid() == 0 ? kOtherUser : ::geteuid();
    const std::string said = "log file " + left +
                             " that a roll-over left is not taken into the copies: another process holds its lock; "
                             "it is taken once let go\n";
    OpenCount opens(left);
    const StderrToFile err;
    {
        const LockHolder hold(left, reader);
        ASSERT_TRUE(hold.Held());
        m_archiver.Start();
        // A line at each look: every pass of the archiver writes.
        const auto logLine = [&] { Put(kWriterTexts[0] + std::to_string(m_sequence[0]++) + "\n"); };
        EXPECT_TRUE(WaitUntil(
            [&] {
                logLine();
                return !err.Text().empty();
            },
            10s));
        opens.Take();
        int looks = 0;
        EXPECT_TRUE(HoldsFor(
            [&] {
                logLine();
                looks += opens.Take();
                return looks <= 1;
            },
            1500ms))
            << "looked at again at each pass";
        WaitDrained();
        EXPECT_EQ(ReadFile(left), FormedLine(7, 0, 0)) << "a file held is not taken";
        EXPECT_FALSE(fs::exists(Copy(1)));
    }
    const std::int64_t filled = FillLog(m_path, 64);
    LogBatch(1);
    const std::string told = err.Text();
    m_archiver.Stop();

    EXPECT_EQ(told, said) << "said once";
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(ReadFile(Copy(2)), FormedLine(7, 0, 0)) << "the file let go became the copy before the full file";
    Delivered d;
    d.ReadRolledFiles(m_path);
    EXPECT_EQ(d.torn + d.outOfOrder, 0);
    EXPECT_EQ(d.lines[0], m_sequence[0]);
    EXPECT_EQ(d.lines[1], m_sequence[1]);
    EXPECT_EQ(d.lines[6], filled);
}

// The appends take their turns on the roll's lock file only where no one else may open it. Another process of the
// program's user that holds the turn holds the appends off (up to the wait); a reader of another user holds none off
// where the program's own lock file was left open to others, though that reader can open it and lock it.
TEST(AppendTurn, IsTakenOnlyOnALockFileNoOneElseMayOpen) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root acts as another user";
    }
    struct Case {
        const char* name;
        fs::perms mode;
        uid_t holder;
        bool heldOff;
    } cases[] = {
        {"another process of the program's user, on the user's own lock file",
         fs::perms::owner_read | fs::perms::owner_write, ::geteuid(), true},
        {"a reader of another user, on a lock file open to others",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, kOtherUser,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Varnix::Testing::TempDir dir;
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        const std::string path = dir / "app.log";
        WriteFile(RollLockName(path), "");
        fs::permissions(RollLockName(path), c.mode);
        const LockHolder holder(RollLockName(path), c.holder, true);
        ASSERT_TRUE(holder.Held());

        const AppendLock turn(RollLockName(path), false, 0ms);
        EXPECT_EQ(turn.WaitedOut(), c.heldOff);
    }
}

// Another process of the program is in its turn, in the middle of writing a line. This process, with lines to append
// to the file they share, waits for the turn rather than ending that line as one a kill cut; once the other has
// ended its line and let the turn go, its lines follow, every line whole.
TEST_F(RollLockTest, AProcessInItsTurnIsNotCutShortByTheNextAppend) {
    StartCase(10);
    const std::string lock = RollLockName(m_path);
    m_archiver.Start();
    LogBatch(0);
    WriteFile(lock, "");
    fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
    std::optional<LockHolder> other(std::in_place, lock, ::geteuid(), true);
    ASSERT_TRUE(other->Held());
    const std::string cut = "w1 0";
    std::ofstream(m_path, std::ios::app) << cut << std::flush;
    const std::uint64_t size = fs::file_size(m_path);
    for (int i = 0; i < kLinesPerBatch; ++i) {
        Put(kWriterTexts[0] + std::to_string(m_sequence[0]++) + "\n");
    }
    // Taken from the ring, the lines wait for the turn (up to a second); without turns they would go in now.
    ASSERT_TRUE(WaitUntil([&] { return m_ring->Count() == 0; }, 10s));
    EXPECT_TRUE(HoldsFor([&] { return fs::file_size(m_path) == size; }, 300ms)) << "appended in another's turn";
    std::ofstream(m_path, std::ios::app) << "\n" << std::flush;
    other.reset();
    m_sequence[1] = 1;
    WaitDrained();
    ASSERT_TRUE(WaitUntil([&] { return fs::file_size(m_path) > size + 1; }, 10s));
    m_archiver.Stop();

    Delivered d;
    d.ReadRolledFiles(m_path);
    EXPECT_EQ(d.torn + d.outOfOrder, 0);
    EXPECT_EQ(d.lines[0], m_sequence[0]);
    EXPECT_EQ(d.lines[1], 1);
}

// A process of the program's user holds the appends' turn for 1.6 s and lets it go for 0.15 s, again and again. The
// program waits out the turn once and then appends on without waiting for a while, taking the turn only where it is
// free: while it logs a line at a time, its lines stop reaching the file for as long as a wait for the turn once, not
// in each of the holder's rounds. The holder keeps the turn well past the wait, so that a wait a loaded machine begins
// late in a round still runs out rather than ending as the holder lets go.
TEST_F(RollLockTest, AHolderOfTheTurnThatLetsGoNowAndThenStallsTheAppendsOnce) {
    constexpr int kRounds = 5;
    StartCase(10);
    const std::string lock = RollLockName(m_path);
    m_archiver.Start();
    LogBatch(0);
    // Another process appended to the file: from now on the appends take turns.
    FillLog(m_path, kRollFileBytes - 4096);
    LogBatch(0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock first {};
        first.l_whence = SEEK_SET;
        first.l_len = 1;
        for (int round = 0; round < kRounds; ++round) {
            first.l_type = F_RDLCK;
            ::fcntl(fd, F_OFD_SETLKW, &first);
            const timespec hold{1, 600000000};
            ::nanosleep(&hold, nullptr);
            first.l_type = F_UNLCK;
            ::fcntl(fd, F_OFD_SETLK, &first);
            const timespec letGo{0, 150000000};
            ::nanosleep(&letGo, nullptr);
        }
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    std::vector<std::int64_t> stalls;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (::waitpid(holder, &status, WNOHANG) == 0) {
        const std::uint64_t size = fs::file_size(m_path);
        const auto logged = std::chrono::steady_clock::now();
        Put(kWriterTexts[0] + std::to_string(m_sequence[0]++) + "\n");
        ASSERT_TRUE(WaitUntil([&] { return fs::file_size(m_path) > size; }, 10s));
        if (std::chrono::steady_clock::now() - logged >= 1s) {
            stalls.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(logged - start).count());
        }
    }
    m_archiver.Stop();
    // One wait ran out; a pass that a loaded machine held up as long may come on top of it, not one in each round.
    EXPECT_LE(stalls.size(), 2u) << ::testing::PrintToString(stalls) << " ms after the holder began";
    Delivered d;
    d.ReadRolledFiles(m_path);
    EXPECT_EQ(d.torn + d.outOfOrder, 0);
    EXPECT_EQ(d.lines[0], m_sequence[0]);
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
