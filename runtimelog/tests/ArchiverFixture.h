// A fresh ring with an archiver of this process that writes into a log folder of its own, and numbered lines of
// two writers logged through it.
#pragma once

#include <chrono>
#include <string>

#include "DeliveredLines.h"
#include "LogConfig.h"
#include "RingFixture.h"
#include "ShmArchiver.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {

class ArchiverTest : public RingTest {
protected:
    void SetUp() override {
        RingTest::SetUp();
        ConfigKeyMap()["maxFileRollNumber"] = "10";
        m_archiver.SetLogDir(m_dir.Path().string());
        m_archiver.Init();
        m_path = m_archiver.FilePath();
    }

    void TearDown() override {
        m_archiver.Stop();
        RingTest::TearDown();
    }

    void Put(const std::string& line) {
        ASSERT_EQ(m_ring->Enqueue(line.data(), static_cast<unsigned int>(line.size())), static_cast<int>(line.size()));
    }

    // Waits until the archiver has begun and ended a whole pass.
    void WaitWholePass() {
        const std::uint64_t begun = m_archiver.Passes();
        ASSERT_TRUE(
            Varnix::Testing::WaitUntil([&] { return m_archiver.Passes() >= begun + 2; }, std::chrono::seconds(10)));
    }

    // Waits until the archiver has drained the ring and written what it took.
    void WaitDrained() {
        ASSERT_TRUE(Varnix::Testing::WaitUntil([&] { return m_ring->Count() == 0; }, std::chrono::seconds(10)));
        WaitWholePass();
    }

    // Logs a batch of the writer's numbered lines and waits until the archiver has taken them.
    void LogBatch(int writer) {
        for (int i = 0; i < kLinesPerBatch; ++i) {
            Put(kWriterTexts[writer] + std::to_string(m_sequence[writer]++) + "\n");
        }
        WaitDrained();
    }

    static constexpr int kLinesPerBatch = 50;
    Varnix::Testing::TempDir m_dir;
    ShmArchiver m_archiver;
    std::string m_path;
    int m_sequence[2] = {0, 0};  // the next line of each writer
};

}  // namespace PF::Utils::LOG::testing
