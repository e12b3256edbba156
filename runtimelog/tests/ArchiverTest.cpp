#include <gmock/gmock.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppendLock.h"
#include "ArchiverFixture.h"
#include "ChildProcess.h"
#include "DeliveredLines.h"
#include "LogConfig.h"
#include "LogRoll.h"
#include "LogStateManager.h"
#include "RingControl.h"
#include "RollLock.h"
#include "SavedSettings.h"
#include "ShmArchiver.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::ReadFile;
using Varnix::Testing::ScopedSetting;
using Varnix::Testing::TempDir;
using Varnix::Testing::WaitUntil;
using Varnix::Testing::WriteFile;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// While it lives, the calling thread has no capability in effect, and the threads it starts meanwhile keep none: a
// folder's mode refuses them what it refuses an ordinary user, even when the tests run as root.
class WithoutCapabilities {
public:
    WithoutCapabilities() : m_dropped(::syscall(SYS_capget, &m_header, m_saved.data()) == 0) {
        std::array<__user_cap_data_struct, 2> none = m_saved;
        none[0].effective = none[1].effective = 0;
        EXPECT_TRUE(m_dropped && ::syscall(SYS_capset, &m_header, none.data()) == 0);
    }
    ~WithoutCapabilities() {
        if (m_dropped) {
            ::syscall(SYS_capset, &m_header, m_saved.data());
        }
    }
    WithoutCapabilities(const WithoutCapabilities&) = delete;
    WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> m_saved{};
    bool m_dropped;
};

// The permission bits of a folder, as a setting ScopedSetting can change for a while.
struct FolderMode {
    std::string path;

    mode_t Get() const {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0700;
    }
    void Set(mode_t mode) { EXPECT_EQ(::chmod(path.c_str(), mode), 0); }
};

// The owner of a file or folder, as a setting ScopedSetting can change for a while.
struct FileOwner {
    std::string path;

    uid_t Get() const {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_uid : ::geteuid();
    }
    void Set(uid_t owner) { EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path; }
};

// Sets or clears the open file's append-only mark; false when the file system or the user may not.
bool MarkAppendOnly(std::FILE* file, bool on) {
    int flags = 0;
    if (::ioctl(::fileno(file), FS_IOC_GETFLAGS, &flags) != 0) {
        return false;
    }
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    return ::ioctl(::fileno(file), FS_IOC_SETFLAGS, &flags) == 0;
}

// A cut shortens the open file to the size asked and never lengthens it (no zero bytes); when the file refuses it
// (an append-only file) it tells how much the file still holds past that size.
TEST(CutFileBack, ShortensNeverLengthensAndTellsWhatARefusedCutLeft) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t size;
        bool appendOnly;
        std::uint64_t left;
        const char* after;
    } cases[] = {
        {"longer", 4, false, 0, "line"},
        {"shorter", 100, false, 0, "line one\n"},
        {"append-only", 4, true, 5, "line one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        WriteFile(path, "line one\n");
        std::FILE* file = OpenRegularFileToAppend(path);
        ASSERT_NE(file, nullptr);
        if (c.appendOnly && !MarkAppendOnly(file, true)) {
            CloseFile(file);
            GTEST_SKIP() << "no append-only file here: " << std::strerror(errno);
        }
        EXPECT_EQ(CutFileBack(file, c.size), c.left);
        EXPECT_TRUE(!c.appendOnly || MarkAppendOnly(file, false));
        CloseFile(file);
        EXPECT_EQ(ReadFile(path), c.after);
    }
}

TEST(Scrambler, ChangesEveryByteReversibly) {
    TempDir dir;
    std::string bytes = "line one\nline two\n";
    const std::string original = bytes;
    EXPECT_EQ(ScrambleBytes(bytes.data(), 0), 0);
    EXPECT_EQ(bytes, original);

    std::FILE* file = std::fopen((dir / "RUNTIME.data").c_str(), "ab");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteChunk(bytes.data(), 0, file), 0);
    EXPECT_EQ(WriteChunk(bytes.data(), static_cast<int>(bytes.size()), file), static_cast<int>(bytes.size()));
    std::string stored = ReadFile(dir / "RUNTIME.data");
    CloseFile(file);
    EXPECT_EQ(file, nullptr);
    ASSERT_EQ(stored.size(), original.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_NE(stored[i], original[i]);
    }
    ScrambleBytes(stored.data(), static_cast<int>(stored.size()));
    EXPECT_EQ(stored, original);
}

TEST(ArchiverInit, NamesTheFileAndCreatesTheDirectory) {
    const SavedSettings saved;
    TempDir dir;
    struct Case {
        const char* rollNumber;
        int limit;
    };
    for (const Case& c : {Case{"3", 3}, Case{"0", 10}, Case{"abc", 10}}) {
        ConfigKeyMap()["maxFileRollNumber"] = c.rollNumber;
        ShmArchiver archiver;
        archiver.SetLogDir(dir / "a/b/c");
        ASSERT_TRUE(archiver.Init());
        EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
        EXPECT_EQ(archiver.FilePath(), (dir / "a/b/c/") + ProgramLogName());
        EXPECT_EQ(archiver.RollLimit(), c.limit) << c.rollNumber;
        EXPECT_EQ(archiver.ReaderInterval(), 200);
    }
    ShmArchiver current;
    current.Init();
    EXPECT_EQ(current.FilePath(), "./" + ProgramLogName());

    SetUPEnvironment(false);
    ShmArchiver shared;
    shared.SetLogDir(dir.Path().string());
    shared.Init();
    SetUPEnvironment(true);
    EXPECT_EQ(shared.FilePath(), dir / "RUNTIME.data");

    WriteFile(dir / "file", "");
    ShmArchiver blocked;
    blocked.SetLogDir(dir / "file/sub");
    EXPECT_THROW(blocked.Init(), fs::filesystem_error);
}

TEST_F(ArchiverTest, AppendsEverythingTheRingHolds) {
    WriteFile(m_path, "earlier\n");
    m_archiver.Start();
    Put("first\n");
    Put("second\n");
    WaitDrained();
    Put("third\n");
    WaitDrained();
    EXPECT_EQ(ReadFile(m_path), "earlier\nfirst\nsecond\nthird\n");
}

// A program that starts logging and then blocks a signal to wait for it gets the signal; the worker does not take it.
TEST_F(ArchiverTest, AProgramWaitingForASignalGetsItAndTheWorkerNot) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        m_archiver.Start();
        if (!WaitUntil([&] { return m_archiver.Passes() >= 1; }, std::chrono::seconds(10))) {
            ::_exit(3);
        }
        sigset_t waited;
        sigemptyset(&waited);
        sigaddset(&waited, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &waited, nullptr);
        ::kill(::getpid(), SIGUSR1);
        const timespec bound{30, 0};
        ::_exit(sigtimedwait(&waited, nullptr, &bound) == SIGUSR1 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// The threads of this process, by their ids.
std::set<std::string> ThreadsOfThisProcess() {
    std::set<std::string> threads;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        threads.insert(entry.path().filename().string());
    }
    return threads;
}

// The signals the thread blocks, one bit each (signal n at bit n - 1), as the system reports them.
std::uint64_t BlockedSignals(const std::string& thread) {
    std::istringstream status(ReadFile("/proc/self/task/" + thread + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    ADD_FAILURE() << "no SigBlk in the status of thread " << thread;
    return 0;
}

// The worker takes none of the program's signals but those of its own faults (a bad address, a bus error, a bad
// operation, an abort), which it leaves open, so that a fault there reaches the program's own handler.
TEST_F(ArchiverTest, TheWorkerTakesOnlyTheSignalsOfItsOwnFaults) {
    const std::set<std::string> before = ThreadsOfThisProcess();
    m_archiver.Start();
    WaitWholePass();
    std::vector<std::string> started;
    for (const std::string& thread : ThreadsOfThisProcess()) {
        if (before.count(thread) == 0) {
            started.push_back(thread);
        }
    }
    ASSERT_EQ(started.size(), 1u) << "the worker alone started";
    const std::uint64_t blocked = BlockedSignals(started.front());
    const auto isBlocked = [&](int signal) { return (blocked >> (signal - 1) & 1) != 0; };
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        EXPECT_FALSE(isBlocked(fault)) << strsignal(fault);
    }
    for (const int other : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD, SIGPIPE, SIGALRM}) {
        EXPECT_TRUE(isBlocked(other)) << strsignal(other);
    }
}

TEST_F(ArchiverTest, ALineTellsWhatAFullRingDropped) {
    const std::string big(999999, 'b');
    struct Case {
        const char* name;
        int bigLines;             // lines of a million bytes: the ninth finds the ring full
        unsigned partialRead;     // bytes read before, leaving the rest of a record behind
        std::string droppedText;  // empty: no drop line
    } cases[] = {
        {"no overflow", 8, 0, ""},
        {"overflow", 9, 0, "log lines dropped, the ring was full: 9"},
        {"overflow after a partial read", 9, 3, "log bytes dropped, the ring was full: 8000003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_archiver.Stop();
        fs::remove(m_path);
        ASSERT_EQ(RingHead::Init(m_block.get(), static_cast<int>(kRingBlockSize), RingHead::instance), 1);
        Put("first\n");
        if (c.partialRead != 0) {
            std::string part(c.partialRead, '\0');
            ASSERT_EQ(m_ring->Dequeue(part.data(), c.partialRead), static_cast<int>(c.partialRead));
        }
        for (int i = 0; i < c.bigLines; ++i) {
            Put(big + "\n");
        }
        Put("last\n");
        m_archiver.Start();
        WaitDrained();
        Put("later\n");
        WaitDrained();
        const std::string file = ReadFile(m_path);
        ASSERT_TRUE(file.size() > 6 && file.compare(file.size() - 6, 6, "later\n") == 0);
        if (c.droppedText.empty()) {
            EXPECT_EQ(file.find("dropped"), std::string::npos);
            EXPECT_EQ(file.size(), (c.partialRead ? 0 : 6) + c.bigLines * (big.size() + 1) + 11);
            continue;
        }
        const std::string dropLine = file.substr(0, file.find('\n') + 1);
        EXPECT_THAT(dropLine,
                    ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\|"
                                            "[0-9]+\\|WARN\\|PF::Utils::LOG::ShmArchiver::Run\\|" +
                                            c.droppedText + "\n"));
        EXPECT_EQ(file.substr(dropLine.size()), big + "\nlast\nlater\n") << "one drop line, before what followed";
    }
}

// A process killed in the middle of a write left a cut line at the end of the file: the next one to open the file
// begins with a line end, so that its first line is whole and the cut one is no longer than it was.
TEST_F(ArchiverTest, ALineCutByAKillIsNotGluedToTheNext) {
    WriteFile(m_path, "w0 0\nw0 1\nw0 2");
    m_archiver.Start();
    LogBatch(1);
    m_archiver.Stop();
    Delivered d;
    d.ReadFile(m_path);
    EXPECT_EQ(d.torn + d.outOfOrder, 0);
    EXPECT_EQ(d.lines[0], 3);
    EXPECT_EQ(d.lines[1], m_sequence[1]);
    EXPECT_THAT(ReadFile(m_path), ::testing::StartsWith("w0 0\nw0 1\nw0 2\nw1 0\n"));
}

TEST_F(ArchiverTest, RollsBeforeTheChunkThatReachesTwentyMebibytes) {
    WriteFile(m_path, std::string(kRollFileBytes - 2, 'f') + "\n");
    WriteFile(m_path + "_1", "one");
    m_archiver.Start();
    Put("x");
    WaitDrained();
    EXPECT_EQ(ReadFile(m_path), "x");
    EXPECT_EQ(fs::file_size(m_path + "_1"), kRollFileBytes - 1);
    EXPECT_EQ(ReadFile(m_path + "_2"), "one");
}

TEST_F(ArchiverTest, RecreatesAVanishedFile) {
    m_archiver.Start();
    Put("before\n");
    WaitDrained();
    fs::remove(m_path);
    Put("after\n");
    WaitDrained();
    EXPECT_EQ(ReadFile(m_path), "after\n");
}

TEST_F(ArchiverTest, SharedModeWritesNothing) {
    Put("waiting\n");
    SetUPEnvironment(false);
    m_archiver.Start();
    WaitWholePass();
    m_archiver.Stop();
    SetUPEnvironment(true);
    EXPECT_EQ(ReadFile(m_path), "");
    EXPECT_EQ(Drain(), "waiting\n");
}

TEST_F(ArchiverTest, IdleWithoutARingAndRestartable) {
    RingHead::instance.store(nullptr);
    m_archiver.Start();
    WaitWholePass();
    m_archiver.Stop();
    EXPECT_EQ(ReadFile(m_path), "");

    RingHead::instance.store(m_ring);
    m_archiver.Start();
    Put("restarted\n");
    WaitDrained();
    EXPECT_EQ(ReadFile(m_path), "restarted\n");
}

// The file may grow only so far (a full disk, as the process's file-size limit makes it): the lines that do not fit
// are counted by a drop line, none is torn, and the lines logged once there is room again reach the file. The disk may
// fill after another program copied the file away and cut it to nothing while the archiver held it (a copy and
// truncate). A write the disk cuts short keeps every whole line it put into the file (anyone, such a copy among them,
// may have read them since) and takes back only the piece of a line after them, never lengthening the file with zero
// bytes: a line is in a file or counted, never both.
TEST_F(ArchiverTest, AFullDiskLosesNoLineWithoutADropLine) {
    constexpr int kBatches = 6;
    constexpr rlim_t kRoom = 1024;
    struct Case {
        const char* name;
        int batchesBefore;  // writer 0's batches logged before the file is copied away and cut (none: not copied)
    } cases[] = {{"a full disk", 0}, {"a full disk after a copy and truncate", 3}};
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;
    // Past the limit a write fails with EFBIG instead of raising the signal.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const std::string copy = m_path + ".1";
    // How many of writer 0's lines from `first` on fit into the room.
    const auto linesThatFit = [&](std::int64_t first) {
        std::int64_t next = first;
        std::size_t used = 0;
        while ((used += (kWriterTexts[0] + std::to_string(next) + "\n").size()) <= kRoom) {
            ++next;
        }
        return next - first;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_archiver.Stop();
        fs::remove(m_path);
        fs::remove(copy);
        m_sequence[0] = m_sequence[1] = 0;
        m_archiver.Start();
        if (c.batchesBefore != 0) {
            for (int batch = 0; batch < c.batchesBefore; ++batch) {
                LogBatch(0);
            }
            fs::copy_file(m_path, copy);
            fs::resize_file(m_path, 0);
        }
        // Writer 0's lines meet the full disk, writer 1's come once there is room again.
        limit.rlim_cur = kRoom;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        for (int batch = 0; batch < kBatches; ++batch) {
            LogBatch(0);
        }
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        LogBatch(1);
        LogBatch(1);
        m_archiver.Stop();

        Delivered d;
        if (c.batchesBefore != 0) {
            d.ReadFile(copy);
        }
        d.ReadFile(m_path);
        EXPECT_EQ(ReadFile(m_path).find('\0'), std::string::npos) << "no zero byte in the file";
        EXPECT_EQ(d.torn + d.outOfOrder + d.refusedBytes, 0);
        EXPECT_EQ(d.droppedLines + d.droppedBytes, 0) << "the ring was never full";
        EXPECT_GT(d.refusedLines, 0) << "the file was full";
        EXPECT_EQ(d.lines[0] + d.refusedLines, m_sequence[0])
            << d.lines[0] << " written, " << d.refusedLines << " counted as refused";
        const std::int64_t copied = c.batchesBefore * kLinesPerBatch;
        EXPECT_EQ(d.lines[0], copied + linesThatFit(copied)) << "every line that went into the file stays there";
        EXPECT_EQ(d.lines[1], m_sequence[1]) << "every line logged once there is room reaches the file";
    }
    std::signal(SIGXFSZ, previous);
}

// Something other than a file with one name takes the log's name while lines are logged, or stands there from the
// start: the lines that find no file are counted by a drop line that says the file refused them, and once the name
// is free the file is made anew and takes every line. What a link or a second name at the name leads to is never
// written, moved or removed.
TEST_F(ArchiverTest, ANameTakenByAnythingButAFileLosesNoLineWithoutADropLine) {
    const std::string target = m_dir / "target";
    struct Case {
        const char* name;
        bool fromTheStart;
        std::function<bool(const std::string&)> take;  // puts something at the name
    } cases[] = {
        {"link", false, [&](const std::string& path) { return ::symlink(target.c_str(), path.c_str()) == 0; }},
        {"second name of a file", false,
         [&](const std::string& path) { return ::link(target.c_str(), path.c_str()) == 0; }},
        {"folder", false, [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }},
        {"pipe", false, [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"pipe from the start", true, [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_archiver.Stop();
        fs::remove(m_path);
        WriteFile(target, "not the log\n");
        m_sequence[0] = m_sequence[1] = 0;
        if (c.fromTheStart) {
            ASSERT_TRUE(c.take(m_path));
        }
        m_archiver.Start();
        if (!c.fromTheStart) {
            // The file is made and held, then deleted, and the name taken.
            WaitWholePass();
            ASSERT_TRUE(fs::is_regular_file(m_path));
            fs::remove(m_path);
            ASSERT_TRUE(c.take(m_path));
        }
        for (int batch = 0; batch < 3; ++batch) {
            LogBatch(0);
        }
        fs::remove(m_path);
        LogBatch(1);
        LogBatch(1);
        m_archiver.Stop();

        Delivered d;
        d.ReadFile(m_path);
        EXPECT_EQ(d.torn + d.outOfOrder + d.refusedBytes + d.droppedLines + d.droppedBytes, 0);
        EXPECT_EQ(d.lines[0], 0) << "no file stood at the name";
        EXPECT_EQ(d.refusedLines, m_sequence[0]) << "every line meanwhile is counted";
        EXPECT_EQ(d.lines[1], m_sequence[1]) << "every line logged once the name is free reaches the file";
        EXPECT_EQ(ReadFile(target), "not the log\n");
    }
}

// A non-empty regular file that the archiver does not hold comes to stand at the log's name: the file it held moved
// away and back, the log folder replaced by a link and put back, a file put where a pipe took the name, or another
// program's file moved onto the name. That file is the log file: it is neither rolled over nor deleted before it is
// full (not even with a roll limit of one), the change is told on standard error, and the lines go on after what it
// holds, after a drop line for those that found no file.
TEST_F(ArchiverTest, ANonEmptyFileItDoesNotHoldAtTheNameTakesTheLines) {
    struct Case {
        const char* name;
        const char* rollLimit;
        // Run while the archiver holds the log file with a batch of writer 0's lines: puts a non-empty file the
        // archiver does not hold at the name, and gives what that file holds. Every file that took writer 0's lines
        // and leaves the name's files is read into `d` first, in the order of its lines.
        std::function<std::string(Delivered& d)> putBack;
    } cases[] = {
        {"the file moved away and back", "10",
         [&](Delivered& d) {
             const std::string aside = m_path + ".x";
             fs::rename(m_path, aside);
             // A file is made anew at the name; the move back replaces it.
             LogBatch(0);
             d.ReadFile(aside);
             d.ReadFile(m_path);
             fs::rename(aside, m_path);
             return ReadFile(m_path);
         }},
        {"the folder replaced by a link and put back", "10",
         [&](Delivered& d) {
             const fs::path folder = fs::path(m_path).parent_path();
             const fs::path aside = folder.string() + ".x";
             const fs::path elsewhere = folder.string() + ".elsewhere";
             const std::string name = fs::path(m_path).filename();
             fs::rename(folder, aside);
             fs::create_directory(elsewhere);
             fs::create_directory_symlink(elsewhere, folder);
             // The log is made anew where the link leads.
             LogBatch(0);
             d.ReadFile(aside / name);
             d.ReadFile(elsewhere / name);
             fs::remove(folder);
             fs::rename(aside, folder);
             return ReadFile(m_path);
         }},
        {"a file put where a pipe took the name", "10",
         [&](Delivered& d) {
             d.ReadFile(m_path);
             fs::remove(m_path);
             EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
             LogBatch(0);
             fs::remove(m_path);
             WriteFile(m_path, "not the log\n");
             return std::string("not the log\n");
         }},
        {"another program's file moved onto the name, with a roll limit of one", "1",
         [&](Delivered& d) {
             d.ReadFile(m_path);
             const std::string other = m_path + ".other";
             WriteFile(other, "another program's line\n");
             fs::rename(other, m_path);
             return std::string("another program's line\n");
         }},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_archiver.Stop();
        ConfigKeyMap()["maxFileRollNumber"] = c.rollLimit;
        m_archiver.SetLogDir(m_dir / ("log" + std::to_string(++folder)));
        m_archiver.Init();
        m_path = m_archiver.FilePath();
        m_sequence[0] = m_sequence[1] = 0;
        m_archiver.Start();
        LogBatch(0);
        Delivered d;
        ::testing::internal::CaptureStderr();
        const std::string putBack = c.putBack(d);
        LogBatch(1);
        LogBatch(1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        m_archiver.Stop();

        EXPECT_EQ(ReadFile(m_path).substr(0, putBack.size()), putBack) << "the file put back keeps what it held";
        EXPECT_FALSE(fs::exists(m_path + "_1")) << "and is not rolled over";
        EXPECT_EQ(err, "new create file size not equal 0\n");
        d.ReadFile(m_path, putBack.size());
        EXPECT_EQ(d.torn + d.outOfOrder + d.refusedBytes + d.droppedLines + d.droppedBytes, 0);
        EXPECT_EQ(d.lines[0] + d.refusedLines, m_sequence[0])
            << d.lines[0] << " written, " << d.refusedLines << " counted as refused";
        EXPECT_EQ(d.lines[1], m_sequence[1]) << "every line logged after the file was put back follows what it held";
    }
}

// The log folder refuses the roll-over of the full file at the log's name: it is read-only, or it is sticky and the
// file another user's. The roll-over moves nothing (no copy moves or goes, with a roll limit of one the file is not
// deleted), the lines go on into the full file, and every pass that writes tries again, saying nothing more. Once the
// folder allows it, the next pass rolls the full file over, or makes a new file when the full one was removed
// meanwhile; the new file takes every later line, and the next roll-over moves the copies, without a word.
TEST_F(ArchiverTest, ARollOverTheFolderRefusesIsMadeAgainOnceItIsWritable) {
    constexpr uid_t kOtherUser = 65534;
    constexpr int kEarlierCopies = 3;
    struct Case {
        const char* name;
        const char* rollLimit;
        bool sticky;           // else read-only
        bool fullFileRemoved;  // while the folder refuses, by someone it does not stop
        const char* refusal;   // what the first failed roll-over says
        // What the copies _1, _2, ... hold at the end, newest first: a full file (F) or an earlier copy (its number).
        const char* copies;
    } cases[] = {
        {"the folder read-only, then writable", "10", false, false, "Permission denied", "FF123"},
        {"the full file removed, then the folder writable", "10", false, true, "Permission denied", "F123"},
        {"a roll limit of one", "1", false, false, "Permission denied", "123"},
        {"another user's file in a sticky folder, then this user's", "5", true, false, "Operation not permitted",
         "FF12"},
    };
    FolderMode mode{m_dir.Path().string()};
    FileOwner folderOwner{m_dir.Path().string()};
    FileOwner fileOwner{m_path};
    // One line that fills the file but for a byte.
    const std::string full = std::string(kRollFileBytes - 2, 'f') + "\n";
    const auto copy = [&](int n) { return m_path + "_" + std::to_string(n); };
    const auto earlier = [](int n) { return "earlier copy " + std::to_string(n) + "\n"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sticky && ::geteuid() != 0) {
            continue;  // only root gives a file to another user
        }
        m_archiver.Stop();
        for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
            fs::remove(entry.path());
        }
        m_sequence[0] = m_sequence[1] = 0;
        ConfigKeyMap()["maxFileRollNumber"] = c.rollLimit;
        m_archiver.Init();
        WriteFile(m_path, full);
        fs::permissions(m_path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::add);
        for (int n = 1; n <= kEarlierCopies; ++n) {
            WriteFile(copy(n), earlier(n));
        }
        {
            // The worker is refused what the folder refuses an ordinary user's program.
            WithoutCapabilities ordinaryUser;
            m_archiver.Start();
        }
        ::testing::internal::CaptureStderr();
        Delivered d;
        {
            std::optional<ScopedSetting<FolderMode>> folderMode;
            std::optional<ScopedSetting<FileOwner>> otherFolder;
            std::optional<ScopedSetting<FileOwner>> otherFile;
            if (c.sticky) {
                folderMode.emplace(mode, 01777);
                otherFolder.emplace(folderOwner, kOtherUser);
                otherFile.emplace(fileOwner, kOtherUser);
            } else {
                folderMode.emplace(mode, 0555);
            }
            for (int batch = 0; batch < 3; ++batch) {
                LogBatch(0);
            }
            d.ReadFile(m_path, full.size());
            for (int n = 1; n <= kEarlierCopies; ++n) {
                EXPECT_EQ(ReadFile(copy(n)), earlier(n)) << "no copy moves while the file cannot";
            }
            EXPECT_FALSE(fs::exists(copy(kEarlierCopies + 1)));
            if (c.fullFileRemoved) {
                fs::remove(m_path);
            }
        }
        LogBatch(1);
        LogBatch(1);
        d.ReadFile(m_path);
        // The file fills and is rolled over before the next batch.
        fs::resize_file(m_path, kRollFileBytes - 1);
        LogBatch(1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        m_archiver.Stop();

        EXPECT_EQ(d.torn + d.outOfOrder + d.refusedBytes + d.droppedLines + d.droppedBytes + d.refusedLines, 0);
        EXPECT_EQ(d.lines[0], m_sequence[0]) << "every line while the folder refused went on into the full file";
        EXPECT_EQ(d.lines[1], 2 * kLinesPerBatch) << "every line once the folder allows reaches the new file";
        Delivered next;
        next.ReadFile(m_path);
        EXPECT_EQ(next.lines[1], kLinesPerBatch) << "the file after the next roll-over takes the next lines";
        const std::string copies = c.copies;
        for (std::size_t at = 0; at < copies.size(); ++at) {
            const std::string name = copy(static_cast<int>(at) + 1);
            if (copies[at] == 'F') {
                std::error_code error;
                EXPECT_GE(fs::file_size(name, error), kRollFileBytes - 1) << name << ": a full file";
            } else {
                EXPECT_EQ(ReadFile(name), earlier(copies[at] - '0')) << name;
            }
        }
        EXPECT_FALSE(fs::exists(copy(static_cast<int>(copies.size()) + 1)));
        EXPECT_EQ(err, "Rename Fail errno msg: " + std::string(c.refusal) + "\n")
            << "the first failed roll-over says so once; neither the ones made again nor the next one say more";
    }
}

// Two processes of one program log into one folder at once, and so into one file: both append to it, one of them
// rolls it over once as it fills, and the other goes on in the new file. Every line issued is in a file or counted by
// a drop line, and no earlier copy goes.
TEST(Archivers, TwoProcessesOfOneProgramShareItsFileAndRollItOverOnce) {
    // With a roll limit of ten, a second roll-over would drop the oldest copy.
    constexpr int kEarlierCopies = 8;
    TempDir dir;
    const std::string path = dir / "runtimelog_writer.log";
    // The earlier copies and the file all but full hold writer 7's lines, oldest first.
    std::int64_t earlier = 0;
    for (int copy = kEarlierCopies; copy >= 1; --copy) {
        WriteFile(path + "_" + std::to_string(copy), kWriterTexts[7] + std::to_string(earlier++) + "\n");
    }
    // Room for the first batch of each, which both write into the file before either goes on.
    std::string full;
    while (full.size() < kRollFileBytes - 16384) {
        full += kWriterTexts[7] + std::to_string(earlier++) + "\n";
    }
    WriteFile(path, full);

    const std::vector<ChildResult> runs =
        RunChildren({{ZV_WRITER, "0", "2", "10", "1000"}, {ZV_WRITER, "1", "2", "10", "1000"}}, ChildEnvironment({}),
                    dir.Path().string());
    std::int64_t issued = 0;
    for (const ChildResult& run : runs) {
        ASSERT_EQ(run.exitCode, 0) << run.err;
        issued += std::stoll(run.out);
    }

    Delivered d;
    d.ReadRolledFiles(path);
    EXPECT_EQ(d.outOfOrder + d.droppedBytes + d.refusedBytes, 0);
    EXPECT_EQ(d.lines[0] + d.lines[1] + d.droppedLines + d.refusedLines, issued)
        << d.lines[0] + d.lines[1] << " written, " << d.droppedLines + d.refusedLines << " counted";
    EXPECT_EQ(d.lines[7], earlier) << "every earlier copy and the full file are kept";
    EXPECT_TRUE(fs::exists(path + "_" + std::to_string(kEarlierCopies + 1))) << "the full file is rolled over";
    EXPECT_FALSE(fs::exists(path + "_" + std::to_string(kEarlierCopies + 2))) << "once";
}

// The file is full, even for a drop line, so the archiver closes it after each failed write and opens it again at its
// next pass. Then the file vanishes and there is room again: the archiver makes the file anew and holds it once,
// opening it no second time.
TEST_F(ArchiverTest, AFileMadeAnewAfterAFailedWriteIsHeldOnce) {
    constexpr rlim_t kRoom = 32;
    const auto held = [&] {
        const fs::path file = fs::weakly_canonical(m_path);
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            count += fs::read_symlink(entry.path(), error) == file ? 1 : 0;
        }
        return count;
    };
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    m_archiver.Start();
    limit.rlim_cur = kRoom;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    Put(std::string(2 * kRoom, 'x') + "\n");
    WaitDrained();
    fs::remove(m_path);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // The drop line goes into the file made anew.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_path) && fs::file_size(m_path) > 0; }, 10s));
    Put("after\n");
    WaitDrained();
    EXPECT_EQ(held(), 1);
    m_archiver.Stop();
    std::signal(SIGXFSZ, previous);
    EXPECT_THAT(ReadFile(m_path), ::testing::EndsWith("after\n"));
}

// The state a thread reports for itself: 'S' while it sleeps in a wait.
char StateOfThread(pid_t thread) {
    const std::string stat = ReadFile("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// A thread stops the worker, as a reconfiguration does before it starts the next one, while the worker waits for
// its turn to append; meanwhile another thread forks a child without exec. The child does not have the thread the
// stop joins: its own worker takes its lines into the file, and its worker can be stopped and started again.
TEST_F(ArchiverTest, AChildForkedWhileTheWorkerIsStoppedLogsWithAWorkerOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot follow a child forked from a process with threads that starts a thread";
#endif
    m_archiver.Start();
    LogBatch(0);
    // Another process holds the turn: the worker waits for it as it writes the next line.
    std::optional<AppendLock> turn(std::in_place, RollLockName(m_path), true, 0ms);
    const int opens = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, RollLockName(m_path).c_str(), IN_OPEN), 0);
    Put(kWriterTexts[0] + std::to_string(m_sequence[0]++) + "\n");
    pollfd opened{opens, POLLIN, 0};
    ASSERT_EQ(::poll(&opened, 1, 10000), 1) << "the worker came to its turn";
    ::close(opens);
    std::atomic<pid_t> stopper{0};
    std::thread stopping([&] {
        stopper = static_cast<pid_t>(::syscall(SYS_gettid));
        m_archiver.Stop();
    });
    EXPECT_TRUE(WaitUntil([&] { return stopper != 0 && StateOfThread(stopper) == 'S'; }, 10s))
        << "the stop waits for the worker";
    const pid_t child = ::fork();
    if (child == 0) {
        // What the child's first statement does, then a line of its own.
        m_archiver.Resume();
        const std::string line = kWriterTexts[1] + std::to_string(m_sequence[1]) + "\n";
        m_ring->Enqueue(line.data(), static_cast<unsigned int>(line.size()));
        const bool taken = WaitUntil([&] { return m_ring->Count() == 0; }, 10s);
        m_archiver.Stop();
        m_archiver.Start();
        m_archiver.Stop();
        ::_exit(taken ? 0 : 3);
    }
    turn.reset();
    stopping.join();
    ASSERT_GE(child, 0);
    ++m_sequence[1];
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30s)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "3: the child's line stayed in its ring";
    Delivered d;
    d.ReadFile(m_path);
    EXPECT_EQ(d.lines[0], m_sequence[0]);
    EXPECT_EQ(d.lines[1], m_sequence[1]) << "the child's line";
    EXPECT_EQ(d.torn + d.outOfOrder, 0);
}

TEST_F(RingTest, StateManagerSwitchesTheRingAndTheArchiver) {
    TempDir dir;
    ::setenv("ZV_VARNIX_DATA", dir.Path().c_str(), 1);
    m_ring->SetActive(1);
    LogStateManager manager;
    EXPECT_EQ(manager.ActiveState(), 1);
    manager.SetLevel(kLevelError);
    EXPECT_EQ(m_ring->LevelWord(), kLevelError);

    manager.SetActiveState(0);
    EXPECT_EQ(m_ring->ActiveWord(), 0u);
    manager.SetActiveState(2);
    EXPECT_EQ(m_ring->ActiveWord(), 1u);
    const std::string line = "to the data folder\n";
    m_ring->Enqueue(line.data(), static_cast<unsigned int>(line.size()));
    ASSERT_TRUE(WaitUntil([&] { return m_ring->Count() == 0; }, 10s));
    manager.StopLogging();
    EXPECT_EQ(ReadFile((dir / "log/") + ProgramLogName()), line);

    manager.Disable();
    EXPECT_TRUE(manager.Disabled());
    EXPECT_EQ(manager.ActiveState(), 0);
    RingHead::instance.store(nullptr);
    EXPECT_FALSE(manager.StopLogging());
    EXPECT_FALSE(manager.RestartArchiver(dir.Path().string()));
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
