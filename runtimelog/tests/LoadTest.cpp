// Eight writers of a million lines each through the real record builder, ring and archiver: every line reaches
// the file whole and in its writer's order, or is counted by a drop line.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>
#include <vector>

#include "DeliveredLines.h"
#include "LogConfig.h"
#include "RingFixture.h"
#include "ShmArchiver.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
namespace {

constexpr int kWriters = kMaxWriters;
#if defined(__SANITIZE_THREAD__)
constexpr std::int64_t kLinesEach = 200000;  // the thread sanitizer needs far fewer lines, and runs ten times slower
#else
constexpr std::int64_t kLinesEach = 1000000;
#endif

class LogLoad : public RingTest {};

TEST_F(LogLoad, EveryLineArrivesWholeInOrderOrIsCountedAsDropped) {
    TempDir dir;
    ConfigKeyMap()["maxFileRollNumber"] = "20";
    ShmArchiver archiver;
    archiver.SetLogDir(dir.Path().string());
    archiver.Init();
    m_ring->SetActive(1);
    const ShortLines shortLines;
    archiver.Start();
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (std::int64_t i = 0; i < kLinesEach; ++i) {
                if (LogGate(kLevelInfo)) {
                    WriteLog(kWriterTexts[w], i, static_cast<unsigned char>(kLevelInfo), "f", 0, 0);
                }
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    EXPECT_TRUE(Varnix::Testing::WaitUntil([&] { return m_ring->Count() == 0; }, std::chrono::seconds(30)))
        << "the archiver takes what the ring holds";
    archiver.Stop();

    Delivered d;
    d.ReadRolledFiles(archiver.FilePath());
    const std::int64_t delivered = d.Written();
    RecordProperty("delivered", std::to_string(delivered));
    RecordProperty("dropped", std::to_string(d.droppedLines));
    EXPECT_EQ(d.torn, 0);
    EXPECT_EQ(d.outOfOrder, 0);
    EXPECT_EQ(d.droppedBytes, 0);
    EXPECT_EQ(delivered + d.droppedLines, kWriters * kLinesEach)
        << delivered << " delivered, " << d.droppedLines << " dropped";
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_GT(d.lines[w], 0) << w;
    }
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
