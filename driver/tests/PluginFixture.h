// Tests of the plug-in as a host loads it: libmardel.so through dlopen, on the host framework stand-in, with
// its links to simulated controllers on loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExternalTestHook.h"
#include "testsupport/Certificates.h"
#include "controller_sim/RedundantPair.h"
#include "controller_sim/Server.h"
#include "drvhost/PluginLibrary.h"
#include "hostdrv/HostRecorder.h"

namespace MardelTesting {

namespace Sim = Varnix::ControllerSim;

inline constexpr const char* kUser = "operator";
inline constexpr const char* kPassword = "pl4nt-s3cret";
inline constexpr std::chrono::seconds kWait{10};

// The library's timing with its monitor shortened, so that it notices a lost link at its next heartbeat soon.
Varnix::PF::External::TestHook::Timing QuickLossNotice();

// Runs `call` on a thread of its own; true when it returned within `limit`. A call still running then is let go on
// by `release`, which ends what it waits for, before this returns false.
bool ReturnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call,
                   const std::function<void()>& release);

class PluginTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    static const DrvHost::PluginEntries& Plugin();

    // Controllers started from now on publish their values over DDS, all on one DDS port, where the plug-in
    // subscribes: as they change and every period (none when 0).
    void UseDds(std::chrono::milliseconds period = std::chrono::milliseconds(50)) { mDdsPeriod = period; }
    // Stores the value of a controller variable, as a write does; an object subscription holding it receives
    // it over DDS.
    static void SetValue(Sim::Server& server, const std::string& variable, Sim::StoredValue value);
    // Waits until the block holds `bytes`; false when the time-out passed first.
    static bool WaitForData(DrvBlockHandle block, const std::vector<std::uint8_t>& bytes,
                            std::chrono::milliseconds timeout = kWait);

    // A simulated controller on `address` that knows the test user, trusted by a certificate shared by every
    // controller of the test, on the port of the first controller started; its session ids are its own unless
    // `config` gives their prefix. Null when it cannot start.
    Sim::Server* StartController(const std::string& address = "127.0.0.1", Sim::ControllerConfig config = {});
    // A redundant pair on 127.0.0.1 and 127.0.0.2 that knows the test user; null when it cannot start.
    Sim::RedundantPair* StartPair();
    // Devices added from now on reach a controller of the test's own making on `port` (DDS on `ddsPort`; none when
    // 0), pinned to its certificate's fingerprint.
    static void TrustController(const std::string& fingerprint, std::uint16_t port, std::uint16_t ddsPort = 0);

    // A device the plug-in was told of; deleted again at the end of the test.
    DrvDeviceHandle AddDevice(const std::string& connParam, const std::string& extParam = "", std::int32_t cycleMs = 0,
                              const std::string& password = kPassword);
    DrvBlockHandle AddBlock(DrvDeviceHandle device, const std::string& address, const std::string& type = "3",
                            std::int32_t size = 4);
    void DeleteDevice(DrvDeviceHandle device);

    // One device timer call after the plug-in's clock moved on by `seconds`.
    void Pass(DrvDeviceHandle device, std::int64_t seconds = 1);
    // One device timer call after the plug-in's clock moved on by `elapsed`, as a host's timer calls it.
    void PassAfter(DrvDeviceHandle device, std::chrono::milliseconds elapsed);

    // Log lines of the plug-in at `level` (any level when 0) that contain `text`.
    static std::vector<HostDrv::LogLine> LogsWith(const std::string& text, std::int32_t level = 0);
    static bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = kWait);
    static std::vector<Sim::RecordedRequest> Requests(const Sim::Server& server, std::uint32_t type);
    // The subscribe requests that carry `name` among their variables.
    static std::vector<Sim::SubscriptionObject> SubscriptionsOf(const Sim::Server& server, const std::string& name);
    static std::int32_t BlockStatus(DrvBlockHandle block);
    // The values the host has taken into the block so far.
    static std::uint64_t BlockUpdates(DrvBlockHandle block);
    static std::int32_t DeviceStatus(DrvDeviceHandle device);
    // The host calls since the calls were last cleared, from the first that showed the device connected on; none when
    // no call did.
    static std::vector<HostDrv::HostCall> CallsSinceShownConnected(DrvDeviceHandle device);

    std::vector<std::unique_ptr<Sim::Server>> mControllers;
    std::unique_ptr<Sim::RedundantPair> mPair;

private:
    Sim::ServerConfig ServerConfigFor(const std::string& address, Sim::ControllerConfig config);
    void Trust(Sim::Server& server);

    std::unique_ptr<Varnix::Testing::TempDir> mFiles;
    std::vector<DrvDeviceHandle> mDevices;
    std::optional<std::chrono::milliseconds> mDdsPeriod;
};

}  // namespace MardelTesting
