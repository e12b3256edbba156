// The roll-over of the log file into its numbered copies, as processes of one program make it: the copies the roll
// limit keeps, roll-overs ended half-way and the files left beside the log, and roll-overs a lock holds off.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LogRoll.h"
#include "RollFixture.h"
#include "RollLock.h"
#include "SavedSettings.h"
#include "ShmArchiver.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::HoldsFor;
using Varnix::Testing::ReadFile;
using Varnix::Testing::TempDir;
using Varnix::Testing::WaitUntil;
using Varnix::Testing::WriteFile;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RollFiles, CountsAnUnbrokenRunOfCopies) {
    TempDir dir;
    const std::string path = dir / "app.log";
    EXPECT_EQ(FindRollIndex(path), 0);
    WriteFile(path, "x");
    EXPECT_EQ(FindRollIndex(path), 0);
    for (int i = 1; i <= 4; ++i) {
        WriteFile(path + "_" + std::to_string(i), "x");
    }
    WriteFile(path + "_6", "x");
    EXPECT_EQ(FindRollIndex(path), 4);
}

TEST(RollFiles, KeepsAtMostTheRollLimitOfFiles) {
    TempDir dir;
    const std::string path = dir / "app.log";
    int count = 0;
    for (int round = 1; round <= 4; ++round) {
        WriteFile(path, "generation " + std::to_string(round));
        ++count;
        RollFiles(path, count, 3);
    }
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ReadFile(path + "_1"), "generation 4");
    EXPECT_EQ(ReadFile(path + "_2"), "generation 3");
    EXPECT_FALSE(fs::exists(path + "_3"));

    const std::string solo = dir / "solo.log";
    count = 0;
    WriteFile(solo, "only");
    ++count;
    RollFiles(solo, count, 1);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(fs::exists(solo));
    EXPECT_FALSE(fs::exists(solo + "_1"));
}

TEST(RollFiles, WritesOverNoNameBesideTheLogAndIsNotBlockedByOne) {
    TempDir dir;
    const std::string path = dir / "app.log";
    WriteFile(path, "current");
    WriteFile(path + "_1", "older");
    WriteFile(path + ".rolling/planted", "a folder at the first name a roll-over moves the file to");
    WriteFile(path + ".rolling.1", "the file of a roll-over that ended half-way");
    int count = 2;
    EXPECT_TRUE(RollFiles(path, count, 10));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ReadFile(path + "_1"), "current");
    EXPECT_EQ(ReadFile(path + "_2"), "older");
    EXPECT_EQ(ReadFile(path + ".rolling.1"), "the file of a roll-over that ended half-way");
    EXPECT_TRUE(fs::is_directory(path + ".rolling"));
}

// The older copy cannot move up (a folder stands at its next name): that is said once, the file still becomes copy 1,
// and the older copy, written over by it, is gone.
TEST(RollFiles, FailedRenameIsReportedOnceAndTheOthersGoOn) {
    TempDir dir;
    const std::string path = dir / "app.log";
    WriteFile(path, "current");
    WriteFile(path + "_1", "older");
    WriteFile(path + "_2/blocker", "a non-empty folder cannot be replaced by a file");
    int count = 2;
    ::testing::internal::CaptureStderr();
    RollFiles(path, count, 10);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, ::testing::StartsWith("Rename Fail errno msg: "));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(ReadFile(path + "_1"), "current");
    EXPECT_TRUE(fs::is_directory(path + "_2")) << "the folder in the way stays";
    EXPECT_FALSE(fs::exists(path + "_3"));
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        EXPECT_TRUE(entry.is_directory() || ReadFile(entry.path()) != "older")
            << "the older copy is gone, written over";
    }
}

// However high the roll limit, a roll-over keeps every copy up to the limit less one, and the earlier copies move up
// behind the new ones; past the limit the oldest go.
TEST_F(RollTest, KeepsEveryCopyUpToTheRollLimit) {
    struct Case {
        int rollLimit;
        int earlierCopies;
        int rolls;
    } cases[] = {{30, 20, 5}, {22, 20, 3}};
    const auto earlier = [](int n) { return "earlier copy " + std::to_string(n) + "\n"; };
    for (const Case& c : cases) {
        SCOPED_TRACE("roll limit " + std::to_string(c.rollLimit));
        StartCase(c.rollLimit);
        for (int n = 1; n <= c.earlierCopies; ++n) {
            WriteFile(Copy(n), earlier(n));
        }
        m_archiver.Start();
        for (int roll = 0; roll < c.rolls; ++roll) {
            WaitWholePass();
            // The file fills, and the next batch rolls it over.
            fs::resize_file(m_path, kRollFileBytes - 1);
            LogBatch(0);
        }
        m_archiver.Stop();

        for (int n = 1; n <= c.rolls; ++n) {
            EXPECT_EQ(fs::file_size(Copy(n)), kRollFileBytes - 1) << Copy(n) << ": a full file";
        }
        const int kept = std::min(c.earlierCopies, c.rollLimit - 1 - c.rolls);
        for (int n = 1; n <= kept; ++n) {
            EXPECT_EQ(ReadFile(Copy(c.rolls + n)), earlier(n)) << Copy(c.rolls + n);
        }
        EXPECT_FALSE(fs::exists(Copy(c.rolls + kept + 1)));
    }
}

// A process of the program is killed in the middle of a roll-over, right after any one of its changes on disk (or two
// processes are, the second while it finishes the first one's). The next process of the program to start, or the
// next roll-over of one that was running meanwhile, finishes it: the file left beside the log becomes the newest
// copy, the roll limit holds, no other name of the log's stands, and no line goes but those of the copies the limit
// drops.
TEST_F(RollTest, ARollOverEndedHalfWayIsFinishedByTheNextStartOrRollOver) {
    constexpr int kRollLimit = 4;
    struct KillPoint {
        RollStep step;
        int nth;
    };
    struct Case {
        const char* name;
        std::vector<KillPoint> kills;
    } cases[] = {
        {"the file moved beside the log", {{RollStep::MovedAside, 1}}},
        {"the oldest copy removed", {{RollStep::OldestRemoved, 1}}},
        {"one copy moved up", {{RollStep::CopyMovedUp, 1}}},
        {"every copy moved up but the file", {{RollStep::CopyMovedUp, kRollLimit - 2}}},
        {"the file become copy 1", {{RollStep::CopyMovedUp, kRollLimit - 1}}},
        {"a second roll-over ended while it finished the first",
         {{RollStep::MovedAside, 1}, {RollStep::CopyMovedUp, 1}}},
    };
    TempDir rollerDir;
    for (const Case& c : cases) {
        for (const bool byRollOver : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byRollOver ? ", then a roll-over" : ", then a start"));
            StartCase(kRollLimit);
            // Writer 7's lines, oldest first: one in each earlier copy, the rest in the file.
            std::int64_t earlier = 0;
            for (int n = kRollLimit - 1; n >= 1; --n) {
                WriteFile(Copy(n), FormedLine(7, earlier, earlier));
                ++earlier;
            }
            std::string file;
            for (; file.size() < 4096; ++earlier) {
                file += FormedLine(7, earlier, earlier);
            }
            WriteFile(m_path, file);
            if (byRollOver) {
                // A process that holds the file the roll-over moves, and writer 0's lines in it.
                m_archiver.Start();
                LogBatch(0);
            }
            for (const KillPoint& kill : c.kills) {
                const ChildResult run =
                    RunChild({ZV_ROLLER, m_path, std::to_string(kRollLimit),
                              std::to_string(static_cast<int>(kill.step)), std::to_string(kill.nth)},
                             ChildEnvironment({}), rollerDir.Path().string());
                EXPECT_EQ(run.signal, SIGKILL) << "not killed as planned: " << run.exitCode << " " << run.err;
            }
            std::int64_t filled = 0;
            if (byRollOver) {
                // Writer 1's lines go into the new file at the name, which fills and is rolled over.
                LogBatch(1);
                filled = FillLog(m_path, 64);
                LogBatch(1);
            } else {
                m_archiver.Start();
                LogBatch(1);
            }
            m_archiver.Stop();

            const std::string name = fs::path(m_path).filename().string();
            EXPECT_THAT(NamesIn(m_dir.Path()), ::testing::ElementsAre(name, name + ".lock", name + "_1", name + "_2",
                                                                      name + "_" + std::to_string(kRollLimit - 1)));
            // The roll-over killed drops the oldest copy; the one made after it drops one more.
            const int dropped = byRollOver ? 2 : 1;
            EXPECT_EQ(ReadFile(Copy(kRollLimit - 1)), FormedLine(7, dropped, dropped)) << "the oldest copy kept";
            Delivered d;
            d.ReadRolledFiles(m_path);
            EXPECT_EQ(d.torn + d.outOfOrder + d.droppedLines + d.droppedBytes + d.refusedLines + d.refusedBytes, 0);
            EXPECT_EQ(d.lines[7], earlier - dropped);
            EXPECT_EQ(d.last[7], earlier - 1);
            EXPECT_EQ(d.lines[0], m_sequence[0]);
            EXPECT_EQ(d.lines[1], m_sequence[1]);
            EXPECT_EQ(d.lines[6], filled);
        }
    }
}

// Files at the names a roll-over moves the log to that are not what a roll-over of this log ended half-way left
// there: another user's (even of the log's lines), an empty one, another user's read-only file, this user's own file
// of other content. The program started in the folder leaves each as it is, and says nothing; a half-ended roll-over's
// file beside them becomes copy 1 before the copies, and no copy goes.
TEST(HalfEndedRolls, OnlyTheLogsOwnAreFinishedAtTheStart) {
    struct Beside {
        const char* name;
        std::string content;
        uid_t owner;
        fs::perms mode;
    };
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms writable = readable | fs::perms::owner_write;
    const Beside others[] = {
        {".rolling", FormedLine(7, 9, 9), kOtherUser, writable},
        {".rolling.1", "", ::geteuid(), writable},
        {".rolling.2", "USER NOTES\n", kOtherUser, readable},
        {".rolling.3", "USER NOTES\n", ::geteuid(), writable},
    };
    TempDir dir;
    const std::string path = dir / "runtimelog_writer.log";
    for (int n = 1; n <= 3; ++n) {
        WriteFile(path + "_" + std::to_string(n), FormedLine(7, 3 - n, 3 - n));
    }
    const std::string left = FormedLine(7, 3, 3) + FormedLine(7, 4, 4);
    WriteFile(path + ".rolling.4", left);
    for (const Beside& other : others) {
        if (other.owner != ::geteuid() && ::geteuid() != 0) {
            continue;  // only root gives a file to another user
        }
        WriteFile(path + other.name, other.content);
        ASSERT_EQ(::chown((path + other.name).c_str(), other.owner, other.owner), 0);
        fs::permissions(path + other.name, other.mode);
    }

    const ChildResult run = RunChild({ZV_WRITER, "0", "1", "1", "10"}, ChildEnvironment({}), dir.Path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("roll"))) << run.err;
    EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("Rename"))) << run.err;

    EXPECT_EQ(ReadFile(path + "_1"), left);
    for (int n = 2; n <= 4; ++n) {
        EXPECT_EQ(ReadFile(path + "_" + std::to_string(n)), FormedLine(7, 4 - n, 4 - n));
    }
    EXPECT_FALSE(fs::exists(path + "_5"));
    EXPECT_FALSE(fs::exists(path + ".rolling.4"));
    for (const Beside& other : others) {
        SCOPED_TRACE(other.name);
        struct stat status {};
        if (other.owner != ::geteuid() && ::geteuid() != 0) {
            continue;
        }
        ASSERT_EQ(::lstat((path + other.name).c_str(), &status), 0);
        EXPECT_EQ(ReadFile(path + other.name), other.content);
        EXPECT_EQ(status.st_uid, other.owner);
        EXPECT_EQ(fs::status(path + other.name).permissions(), other.mode);
    }
}

// In shared mode the log's lines are scrambled: a file beside the log that begins with them is a half-ended
// roll-over's and is finished; one of plain lines is not.
TEST(HalfEndedRolls, InSharedModeOnlyScrambledOnesAreFinished) {
    const SavedSettings saved;
    SetUPEnvironment(false);
    TempDir dir;
    const std::string path = dir / "RUNTIME.data";
    const auto scrambled = [](std::string text) {
        ScrambleBytes(text.data(), static_cast<int>(text.size()));
        return text;
    };
    WriteFile(path, "");
    WriteFile(path + "_1", scrambled(FormedLine(7, 0, 0)));
    WriteFile(path + ".rolling", FormedLine(7, 1, 1));
    WriteFile(path + ".rolling.1", scrambled(FormedLine(7, 2, 2)));
    FinishRollOvers(path, 10);
    EXPECT_EQ(ReadFile(path + "_1"), scrambled(FormedLine(7, 2, 2)));
    EXPECT_EQ(ReadFile(path + "_2"), scrambled(FormedLine(7, 0, 0)));
    EXPECT_FALSE(fs::exists(path + "_3"));
    EXPECT_EQ(ReadFile(path + ".rolling"), FormedLine(7, 1, 1));
}

// What a test does between the look that finds a file a roll-over left beside the log and the file's move.
std::function<void()> gAtLeftoverChecked;

// Between the look that finds a file a roll-over left beside the log and the file's move, the user's own program puts
// another file at its name (an exchange), or moves it away. The file put there never becomes a copy and stays where it
// stood, the file moved away stays where it went, no copy moves (no gap among them), and nothing is said.
TEST(HalfEndedRolls, OnlyTheFileCheckedBecomesACopy) {
    for (const bool exchanged : {true, false}) {
        SCOPED_TRACE(exchanged ? "another file exchanged in" : "the file moved away");
        TempDir dir;
        const std::string path = dir / "app.log";
        const std::string left = path + ".rolling";
        const std::string elsewhere = dir / "notes";
        WriteFile(path, "");
        WriteFile(path + "_1", FormedLine(7, 1, 1));
        WriteFile(path + "_2", FormedLine(7, 0, 0));
        WriteFile(left, FormedLine(7, 2, 2));
        if (exchanged) {
            WriteFile(elsewhere, "USER NOTES\n");
        }
        gAtLeftoverChecked = [&] {
            ASSERT_EQ(::renameat2(AT_FDCWD, left.c_str(), AT_FDCWD, elsewhere.c_str(), exchanged ? RENAME_EXCHANGE : 0),
                      0);
            gAtLeftoverChecked = nullptr;
        };
        SetRollStepHook([](RollStep step) {
            if (step == RollStep::LeftoverChecked && gAtLeftoverChecked) {
                gAtLeftoverChecked();
            }
        });
        ::testing::internal::CaptureStderr();
        FinishRollOvers(path, 10);
        const std::string err = ::testing::internal::GetCapturedStderr();
        SetRollStepHook(nullptr);

        EXPECT_EQ(err, "");
        EXPECT_EQ(ReadFile(path + "_1"), FormedLine(7, 1, 1));
        EXPECT_EQ(ReadFile(path + "_2"), FormedLine(7, 0, 0));
        EXPECT_FALSE(fs::exists(path + "_3"));
        EXPECT_EQ(ReadFile(elsewhere), FormedLine(7, 2, 2));
        if (exchanged) {
            EXPECT_EQ(ReadFile(left), "USER NOTES\n") << "the file put at the name stays there";
        }
        EXPECT_EQ(fs::exists(left), exchanged);
        const std::string name = "app.log";
        EXPECT_THAT(NamesIn(dir.Path()),
                    ::testing::IsSupersetOf({name, name + "_1", name + "_2", std::string("notes")}));
        EXPECT_EQ(NamesIn(dir.Path()).size(), exchanged ? 6u : 5u)
            << "the log, its lock, two copies, the file moved away and the one put in its place";
    }
}

// Files that half-ended roll-overs left beside the log, of a version before this one that never finished them, or made
// up: at the next start each takes its place among the copies by when it was last written, so that the copies stay
// in time order, and at the roll limit the oldest file goes, one of them when it is older than every copy. The time
// of a file's first line does not count: a newer file may begin with a line logged earlier.
TEST_F(RollTest, HalfEndedRollsTakeTheirPlaceInTimeOrder) {
    // Block b: writer 7's lines 100 b to 100 b + 99, the first logged before those of every other block; written
    // into its file b seconds after the files' first.
    const auto block = [](int b) {
        std::string lines = FormedLine(7, 100 * b, 500 - b);
        for (int n = 100 * b + 1; n < 100 * b + 100; ++n) {
            lines += FormedLine(7, n, n);
        }
        return lines;
    };
    const auto write = [&](const std::string& name, int b) {
        WriteFile(name, block(b));
        fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(b));
    };
    struct Case {
        const char* name;
        int rollLimit;
        std::vector<int> copies;  // the blocks of the copies _1, _2, ...
        std::vector<int> left;    // the blocks of the files at .rolling, .rolling.1, ...
        std::vector<int> after;   // the blocks of the copies once the program has started
    } cases[] = {
        {"older than every copy, at the roll limit", 5, {5, 4, 3, 2}, {1, 0}, {5, 4, 3, 2}},
        {"older than every copy", 10, {5, 4, 3, 2}, {1, 0}, {5, 4, 3, 2, 1, 0}},
        {"between two copies", 10, {5, 3}, {4}, {5, 4, 3}},
        {"between two copies, at the roll limit", 3, {5, 3}, {4}, {5, 4}},
        {"newer than every copy", 10, {3, 2}, {4}, {4, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase(c.rollLimit);
        for (std::size_t n = 0; n < c.copies.size(); ++n) {
            write(Copy(static_cast<int>(n) + 1), c.copies[n]);
        }
        for (std::size_t n = 0; n < c.left.size(); ++n) {
            write(m_path + ".rolling" + (n == 0 ? "" : "." + std::to_string(n)), c.left[n]);
        }
        m_archiver.Start();
        WaitWholePass();
        m_archiver.Stop();

        for (std::size_t n = 0; n < c.after.size(); ++n) {
            EXPECT_EQ(ReadFile(Copy(static_cast<int>(n) + 1)), block(c.after[n])) << Copy(static_cast<int>(n) + 1);
        }
        EXPECT_FALSE(fs::exists(Copy(static_cast<int>(c.after.size()) + 1)));
        for (const std::string& name : NamesIn(m_dir.Path())) {
            EXPECT_EQ(name.find(".rolling"), std::string::npos) << name;
        }
    }
}

// A lock taken as a roll-over in the making would take it: by another user, who may read the log as anyone may, on the
// full log file or on a file a roll-over left beside it; or by another process of this user on the roll's lock.
// Another user's lock holds nothing off: the full file is rolled over at the next pass that writes, and nothing is
// said; the file beside, which a roll-over under way would hold so, is left while it is held and then becomes the
// copy before the full file. The roll's lock held holds the roll-overs off, the lines going on into the full file,
// and is said once, naming the lock, when the hold outlasts a roll-over's usual time, however many passes find it held
// before. Once the lock goes, the next pass rolls the file over.
TEST_F(RollTest, OnlyThisUsersRollLockHoldsRollOversOff) {
    struct Case {
        const char* name;
        const char* held;  // the name the lock is held at, after the log's
        uid_t holder;
    } cases[] = {
        {"another user's lock of the log file", "", kOtherUser},
        {"another user's lock of a file beside the log", ".rolling.3", kOtherUser},
        {"this user's lock of the roll's lock", ".lock", ::geteuid()},
    };
    const std::string lock = RollLockName(m_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.holder != ::geteuid() && ::geteuid() != 0) {
            continue;  // only root acts as another user
        }
        StartCase(10);
        // Anyone may reach the files in the log folder, as in a log folder.
        fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        m_archiver.Start();
        LogBatch(0);
        const std::string held = m_path + c.held;
        const std::string beside = m_path + ".rolling.3";
        if (held == beside) {
            WriteFile(beside, FormedLine(7, 0, 0));
        }
        // Full already: a pass that takes only the batch's first few lines, short as they are, rolls it over all the
        // same.
        const std::int64_t filled = FillLog(m_path, 0);
        const bool heldOff = std::string(c.held) == ".lock";
        const std::string said = !heldOff ? ""
                                          : "log file not rolled over: another process holds its roll lock " + lock +
                                                "; the lines go on into it\n";
        const StderrToFile err;
        {
            const LockHolder hold(held, c.holder);
            ASSERT_TRUE(hold.Held());
            if (heldOff) {
                // A line at each look: every pass of the archiver writes, and finds the roll held off.
                EXPECT_TRUE(HoldsFor(
                    [&] {
                        Put(kWriterTexts[0] + std::to_string(m_sequence[0]++) + "\n");
                        return !fs::exists(Copy(1)) && err.Text().empty();
                    },
                    500ms))
                    << "a hold no longer than a roll-over's may be is not said, however many passes find it";
            }
            if (heldOff) {
                EXPECT_TRUE(WaitUntil(
                    [&] {
                        LogBatch(0);
                        return !err.Text().empty();
                    },
                    10s));
            } else {
                LogBatch(0);
            }
            EXPECT_EQ(fs::exists(Copy(1)), !heldOff);
            if (held == beside) {
                EXPECT_EQ(ReadFile(beside), FormedLine(7, 0, 0)) << "a file beside the log that is held is not taken";
            }
        }
        LogBatch(1);
        LogBatch(1);
        const std::string told = err.Text();
        m_archiver.Stop();

        EXPECT_EQ(told, said) << "said once while it lasts, or nothing";
        Delivered full;
        full.ReadFile(Copy(1));
        Delivered next;
        next.ReadFile(m_path);
        EXPECT_EQ(full.lines[6], filled);
        EXPECT_EQ(full.lines[0], heldOff ? m_sequence[0] : kLinesPerBatch)
            << "the lines go on into the full file until it is rolled over";
        EXPECT_EQ(full.lines[0] + next.lines[0], m_sequence[0]);
        EXPECT_EQ(next.lines[1], m_sequence[1]) << "the file after the roll-over takes the next lines";
        EXPECT_EQ(full.torn + next.torn + full.outOfOrder + next.outOfOrder, 0);
        EXPECT_FALSE(fs::exists(beside));
        if (held == beside) {
            EXPECT_EQ(ReadFile(Copy(2)), FormedLine(7, 0, 0)) << "the file beside became the copy before the full file";
        }
        EXPECT_FALSE(fs::exists(Copy(held == beside ? 3 : 2)));
        struct stat status {};
        ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_mode & 0777, 0600u) << "only this user may open the roll's lock";
        if (::geteuid() == 0) {
            EXPECT_FALSE(LockHolder(lock, kOtherUser).Held()) << "another user cannot open it";
        }
    }
}

// A roll-over is held off once; meanwhile another process, which held the roll's lock, rolls the file over, and the
// lines go on into the next file. That file is full and its roll-over held off again 1.5 s after the first, for one
// look: the two holds are not one that lasted, and nothing is said.
TEST_F(RollTest, AHoldOffOfTheNextFileIsNotToldAsTheOneBeforeLasting) {
    StartCase(10);
    m_archiver.Start();
    LogBatch(0);
    FillLog(m_path, 0);
    const std::string lock = RollLockName(m_path);
    // A line, taken by a pass that writes it: one look at the roll-over while the file is full.
    const auto onePass = [&] {
        Put(kWriterTexts[1] + std::to_string(m_sequence[1]++) + "\n");
        WaitDrained();
    };
    const StderrToFile err;
    std::chrono::steady_clock::time_point firstHeldOff;
    {
        const LockHolder hold(lock, ::geteuid());
        ASSERT_TRUE(hold.Held());
        onePass();
        firstHeldOff = std::chrono::steady_clock::now();
        // As the holder would: no copy stands yet, so the file becomes the first.
        int rollCount = 1;
        ASSERT_TRUE(RollFiles(m_path, rollCount, 10));
    }
    onePass();
    ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= firstHeldOff + 1500ms; }, 10s));
    {
        const LockHolder hold(lock, ::geteuid());
        ASSERT_TRUE(hold.Held());
        FillLog(m_path, 0);
        onePass();
    }
    onePass();
    m_archiver.Stop();

    EXPECT_EQ(err.Text(), "");
    EXPECT_TRUE(fs::exists(Copy(2))) << "both files were rolled over";
    Delivered d;
    d.ReadRolledFiles(m_path);
    EXPECT_EQ(d.lines[1], m_sequence[1]);
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
