// The roll-over of the log file into its numbered copies, as processes of one program make it: the copies the roll
// limit keeps, roll-overs ended half-way, and roll-overs another program holds off.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ArchiverFixture.h"
#include "ChildProcess.h"
#include "LogRoll.h"
#include "testsupport/TempDir.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::ReadFile;
using Varnix::Testing::TempDir;
using Varnix::Testing::WriteFile;
namespace {

namespace fs = std::filesystem;

std::string Line(int writer, std::int64_t sequence) { return kWriterTexts[writer] + std::to_string(sequence) + "\n"; }

// Fills the file with writer 6's lines 0, 1, ... until it holds all but `room` bytes of a full file; gives how many
// lines it appended.
std::int64_t FillLog(const std::string& path, std::uint64_t room) {
    // Built once: a full file of them.
    static const std::string filler = [] {
        std::string lines;
        for (std::int64_t sequence = 0; lines.size() < kRollFileBytes; ++sequence) {
            lines += Line(6, sequence);
        }
        return lines;
    }();
    const std::uint64_t size = kRollFileBytes - room;
    const std::uint64_t held = fs::file_size(path);
    std::size_t cut = 0;
    std::int64_t count = 0;
    for (; held + cut < size; ++count) {
        cut = filler.find('\n', cut) + 1;
    }
    std::ofstream(path, std::ios::binary | std::ios::app).write(filler.data(), static_cast<std::streamsize>(cut));
    return count;
}

// The names in the folder, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RollTest : public ArchiverTest {
protected:
    // Stops the archiver and starts the case in an empty folder with the given roll limit.
    void StartCase(int rollLimit) {
        m_archiver.Stop();
        for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
            fs::remove_all(entry.path());
        }
        m_sequence[0] = m_sequence[1] = 0;
        ConfigKeyMap()["maxFileRollNumber"] = std::to_string(rollLimit);
        m_archiver.Init();
    }

    std::string Copy(int n) const { return m_path + "_" + std::to_string(n); }
};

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
                WriteFile(Copy(n), Line(7, earlier++));
            }
            std::string file;
            while (file.size() < 4096) {
                file += Line(7, earlier++);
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
                EXPECT_TRUE(run.exitCode == -1 && !run.timedOut) << "not killed: " << run.exitCode << " " << run.err;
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
            EXPECT_THAT(NamesIn(m_dir.Path()), ::testing::ElementsAre(name, name + "_1", name + "_2",
                                                                      name + "_" + std::to_string(kRollLimit - 1)));
            // The roll-over killed drops the oldest copy; the one made after it drops one more.
            const int dropped = byRollOver ? 2 : 1;
            EXPECT_EQ(ReadFile(Copy(kRollLimit - 1)), Line(7, dropped)) << "the oldest copy kept";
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

// Another program holds the lock (flock) of the full log file, or of a file beside it at a name a roll-over moves the
// file to, as a roll-over in the making would, for a while: each roll-over is held off, the lines go on into the full
// file, the file beside is left where it is, and the archiver says so once. Once the lock goes, the next pass rolls
// the file over, the file beside becoming the copy before it.
TEST_F(RollTest, ARollOverAnotherProgramHoldsOffIsSaidOnce) {
    struct Case {
        const char* name;
        bool fileBeside;  // else the log file's lock is held
    } cases[] = {{"the log file's lock", false}, {"the lock of a file beside the log", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase(10);
        m_archiver.Start();
        LogBatch(0);
        const std::string beside = m_path + ".rolling";
        if (c.fileBeside) {
            WriteFile(beside, Line(7, 0));
        }
        const std::int64_t filled = FillLog(m_path, 64);
        ::testing::internal::CaptureStderr();
        {
            const int other = ::open((c.fileBeside ? beside : m_path).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(other, LOCK_EX), 0);
            for (int batch = 0; batch < 3; ++batch) {
                LogBatch(0);
            }
            EXPECT_FALSE(fs::exists(Copy(1))) << "no roll-over while the lock is held";
            EXPECT_EQ(c.fileBeside, fs::exists(beside));
            ::close(other);
        }
        LogBatch(1);
        LogBatch(1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        m_archiver.Stop();

        EXPECT_EQ(err, "log file not rolled over: another process holds its lock; the lines go on into it\n");
        Delivered full;
        full.ReadFile(Copy(1));
        EXPECT_EQ(full.lines[0], m_sequence[0]) << "every line while the lock was held went on into the full file";
        EXPECT_EQ(full.lines[6], filled);
        EXPECT_FALSE(fs::exists(beside));
        if (c.fileBeside) {
            EXPECT_EQ(ReadFile(Copy(2)), Line(7, 0)) << "the file beside became the copy before the full file";
        }
        EXPECT_FALSE(fs::exists(Copy(c.fileBeside ? 3 : 2)));
        Delivered next;
        next.ReadFile(m_path);
        EXPECT_EQ(next.lines[1], m_sequence[1]) << "the file after the roll-over takes the next lines";
        EXPECT_EQ(full.torn + next.torn + full.outOfOrder + next.outOfOrder, 0);
    }
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
