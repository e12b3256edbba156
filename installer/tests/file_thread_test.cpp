/*
 * Runs the install worker in its different modes and checks the messages its page gets and the
 * value left in RollbackPending. Mode and owner are set before Start, because the run depends on
 * both. WaitFinished waits for the last message and WaitForEnd for the thread, and only then are
 * the shared values read.
 */
#include <gtest/gtest.h>

#include "installer_fixture.h"
#include "quillset/file_thread.h"
#include "recording_sink.h"

namespace {

using namespace std::chrono_literals;

class FileThreadTest : public InstallerTest {
protected:
    RecordingSink sink_;
};

TEST_F(FileThreadTest, EveryRunEndsWithTheEndPositionAndTheFinishedMessage) {
    struct Case {
        int mode;
        std::vector<std::string> tail;
    } cases[] = {
        {kModeInstall, {"progress 1", "progress 20", "finished"}},  // no plan: the run gives up at once
        {kModeUpgrade, {"progress 1", "progress 20", "finished"}},
        {kModeUninstall, {"uninstall done", "progress 20", "finished"}},
        {7, {"uninstall done", "progress 20", "finished"}},
    };
    // RollbackPending starts at -1, so a change shows: the uninstall clears it to 0, an install
    // that gives up leaves it. Mode 7 takes the uninstall path. Only the last messages are
    // compared, as others may precede them.
    for (const auto& c : cases) {
        RecordingSink sink;
        InstallMode = c.mode;
        RollbackPending = -1;
        CFileThread worker;
        worker.SetOwner(&sink);
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(sink.WaitFinished(30s));
        worker.WaitForEnd();
        auto messages = sink.Messages();
        ASSERT_GE(messages.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(messages.end() - c.tail.size(), messages.end()), c.tail) << c.mode;
        EXPECT_EQ(RollbackPending, c.mode == kModeInstall || c.mode == kModeUpgrade ? -1 : 0) << c.mode;
    }
}

TEST_F(FileThreadTest, AWorkerStartsOnceAndAWorkerWithoutOwnerSendsNothing) {
    InstallMode = kModeInstall;
    CFileThread worker;
    worker.SetOwner(&sink_);
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    ASSERT_TRUE(sink_.WaitFinished(30s));
    worker.WaitForEnd();
    EXPECT_EQ(sink_.Messages().back(), "finished");

    CFileThread lone;
    // Without an owner both runs give up with -1, while Run, the thread's own body, still returns
    // 0.
    EXPECT_EQ(lone.InstallRun(), -1);
    EXPECT_EQ(lone.UpgradeRun(), -1);
    EXPECT_EQ(lone.Run(), 0);
}

}  // namespace
