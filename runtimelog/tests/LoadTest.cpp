// Eight writers of a million lines each through the real record builder, ring and archiver: every line reaches
// the file whole and in its writer's order, or is counted by a drop line.
#include <gmock/gmock.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "LogConfig.h"
#include "RingFixture.h"
#include "ShmArchiver.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
namespace {

constexpr int kWriters = 8;
#if defined(__SANITIZE_THREAD__)
constexpr std::int64_t kLinesEach = 200000;  // the thread sanitizer needs far fewer lines, and runs ten times slower
#else
constexpr std::int64_t kLinesEach = 1000000;
#endif
constexpr const char* kWriterTexts[kWriters] = {"w0 ", "w1 ", "w2 ", "w3 ", "w4 ", "w5 ", "w6 ", "w7 "};
const std::string kDropText = "|WARN|PF::Utils::LOG::ShmArchiver::Run|log lines dropped, the ring was full: ";

// What the log files hold, oldest first.
struct Delivered {
    std::int64_t lines[kWriters] = {};
    std::int64_t dropped = 0;
    std::int64_t torn = 0;
    std::int64_t outOfOrder = 0;
};

void ReadLines(const std::string& path, Delivered& d, std::int64_t (&last)[kWriters]) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (auto at = line.find(kDropText); at != std::string::npos) {
            d.dropped += std::stoll(line.substr(at + kDropText.size()));
            continue;
        }
        // A statement's line: "w<writer> <sequence>".
        std::int64_t sequence = -1;
        const int writer = line.size() > 3 && line[0] == 'w' && line[2] == ' ' ? line[1] - '0' : -1;
        const auto parsed = std::from_chars(line.data() + 3, line.data() + line.size(), sequence);
        if (writer < 0 || writer >= kWriters || parsed.ec != std::errc() || parsed.ptr != line.data() + line.size()) {
            ++d.torn;
            continue;
        }
        d.outOfOrder += sequence <= last[writer] ? 1 : 0;
        last[writer] = sequence;
        ++d.lines[writer];
    }
}

class LogLoad : public RingTest {};

TEST_F(LogLoad, EveryLineArrivesWholeInOrderOrIsCountedAsDropped) {
    TempDir dir;
    ConfigKeyMap()["maxFileRollNumber"] = "20";
    ShmArchiver archiver;
    archiver.SetLogDir(dir.Path().string());
    archiver.Init();
    m_ring->SetActive(1);
    // Short lines keep the files small; the ring, the archiver and the drop line are the real ones.
    const LogFormatter saved = ModuleLogFormatter();
    ModuleLogFormatter() = [](const LogHead&, const std::string&, const std::string& text, const std::string& value) {
        return text + value;
    };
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
    ModuleLogFormatter() = saved;

    Delivered d;
    std::int64_t last[kWriters];
    std::fill(std::begin(last), std::end(last), -1);
    for (int copy = 20; copy >= 0; --copy) {
        const std::string path = archiver.FilePath() + (copy == 0 ? "" : "_" + std::to_string(copy));
        if (std::filesystem::exists(path)) {
            ReadLines(path, d, last);
        }
    }
    std::int64_t delivered = 0;
    for (std::int64_t n : d.lines) {
        delivered += n;
    }
    RecordProperty("delivered", std::to_string(delivered));
    RecordProperty("dropped", std::to_string(d.dropped));
    EXPECT_EQ(d.torn, 0);
    EXPECT_EQ(d.outOfOrder, 0);
    EXPECT_EQ(delivered + d.dropped, kWriters * kLinesEach) << delivered << " delivered, " << d.dropped << " dropped";
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_GT(d.lines[w], 0) << w;
    }
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
