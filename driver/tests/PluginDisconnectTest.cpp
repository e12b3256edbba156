// Disconnects beside a host's write that the controller never answers: the controller program is stopped as a
// whole (SIGSTOP), so its connections stay open and the write waits for its reply up to the session's request
// time-out.
#include <atomic>
#include <thread>

#include "ControllerProcess.h"
#include "LoadedPlugin.h"
#include "OverlapCheckedSession.h"
#include "PluginFixture.h"
#include "testsupport/ThreadState.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

using Varnix::Testing::WaitUntil;

constexpr std::chrono::seconds kDisconnectLimit{2};
constexpr std::chrono::milliseconds kWritePeriod{100};
constexpr const char* kWriteLogged = "CTRL:Devive[";
constexpr const char* kWriteFailed = "SetAttribute fail DescError";

class PluginDisconnectTest : public PluginTest {
public:
    void TearDown() override {
        // Killing the controller closes its connections, which ends a write still waiting.
        mController.End();
        StopWriter();
        PluginTest::TearDown();
    }

    // The host writes the block every 100 ms on a thread of its own.
    void StartWriter(DrvDeviceHandle device, DrvBlockHandle block) {
        mWriting = true;
        mWriter = std::thread([this, device, block] {
            mWriterThread = Varnix::Testing::CurrentThreadId();
            while (mWriting.load()) {
                Plugin().OnWriteCmd(device, block, 0, 0, "\x2a", 8);
                std::this_thread::sleep_for(kWritePeriod);
            }
        });
    }

    // Ends the writes; waits for the one under way.
    void StopWriter() {
        mWriting = false;
        if (mWriter.joinable()) {
            mWriter.join();
        }
    }

    // True once a write that began after the controller stopped waits for its reply.
    bool WriteWaitsForTheController(std::size_t writesBeforeTheStop) {
        return LogsWith(kWriteLogged).size() > writesBeforeTheStop &&
               Varnix::Testing::WaitsOnSocket(mWriterThread.load());
    }

    ControllerProcess mController;

private:
    std::thread mWriter;
    std::atomic<bool> mWriting{false};
    std::atomic<pid_t> mWriterThread{0};
};

void HostDeletes(DrvDeviceHandle device) { EXPECT_EQ(PluginTest::Plugin().OnDeviceDelete(device), 0); }

void InactiveHostPasses(DrvDeviceHandle device) {
    HostDrv::SetActiveHost(false);
    Loaded().advanceClock(1000);
    EXPECT_EQ(PluginTest::Plugin().OnDeviceTimer(device), 0);
}

// The host's delete and the timer pass of a host that is no longer active disconnect the link while a write waits
// for the stopped controller: the disconnect ends the write, which fails, and returns at once; no two calls of the
// link's session overlap beyond the DisConnect that ends the write.
TEST_F(PluginDisconnectTest, DisconnectEndsAWriteTheStoppedControllerNeverAnswers) {
    std::string error;
    ASSERT_TRUE(mController.Start(kUser, kPassword, error)) << error;
    TrustController(mController.Fingerprint(), mController.Port());
    Loaded().setSessionMaker(&OverlapCheckedSession::Make);
    const int overlapsBefore = OverlapCheckedSession::Overlaps();
    const struct {
        const char* name;
        void (*disconnect)(DrvDeviceHandle);
        const char* logged;  // a line of the disconnect
    } cases[] = {
        {"delete", &HostDeletes, "Destruction  CQ7Device"},
        {"inactive host", &InactiveHostPasses, "MultiLink==0 and device is connected, need Disconnect![IP 127.0.0.1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostDrv::TakeLogLines();
        HostDrv::SetActiveHost(true);
        DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
        DrvBlockHandle block = AddBlock(device, "MAIN.W");
        Plugin().OnDeviceTimer(device);
        ASSERT_EQ(DeviceStatus(device), 1);
        const std::size_t answered = LogsWith("SetAttribute Success").size();
        StartWriter(device, block);
        ASSERT_TRUE(WaitUntil([&] { return LogsWith("SetAttribute Success").size() > answered; }, kWait));

        ASSERT_TRUE(mController.Stop());
        const std::size_t writes = LogsWith(kWriteLogged).size();
        const std::size_t failures = LogsWith(kWriteFailed, 16).size();
        ASSERT_TRUE(WaitUntil([&] { return WriteWaitsForTheController(writes); }, kWait));
        EXPECT_TRUE(ReturnsWithin(
            kDisconnectLimit, [&] { c.disconnect(device); }, [&] { mController.Continue(); }))
            << "the disconnect waited";
        EXPECT_EQ(LogsWith(c.logged).size(), 1u);
        EXPECT_EQ(DeviceStatus(device), 0);
        EXPECT_EQ(LogsWith("Device[IP:127.0.0.1] DisConnect Success").size(), 1u);
        EXPECT_TRUE(WaitUntil([&] { return LogsWith(kWriteFailed, 16).size() > failures; }, kWait))
            << "the write returns its failure";
        StopWriter();
        DeleteDevice(device);
        mController.Continue();
    }
    EXPECT_EQ(OverlapCheckedSession::Overlaps(), overlapsBefore) << "calls of the link's session overlapped";
}

}  // namespace
}  // namespace MardelTesting
