/*
 * Runs simulated controllers, points the loaded plug-in at them and plays the host's part for the
 * tests: it adds devices and blocks, makes timer passes and reads back what the plug-in logged or
 * wrote. A test starts its controllers first, because that sets the ports and the pinned
 * fingerprint, and then adds a device with its blocks and makes a pass. Ports, pin and session
 * maker outlast a single test, so teardown puts them back. The fixture keeps every device it added
 * and every controller it started, which lets teardown delete the devices while their controllers
 * still run.
 */
#include "PluginFixture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "LoadedPlugin.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {

namespace {

// Stands in for the DDS port of a controller that runs without DDS, since teardown passes 0 to
// undo the port setting.
constexpr std::uint16_t kUnusedSubscribePort = 9;
constexpr const char* kValueAttribute = "ValueActual";

}  // namespace

// Returns a changed copy of the timing in force; the caller has to hand it to the library for it
// to take effect.
Varnix::PF::External::TestHook::Timing QuickLossNotice() {
    Varnix::PF::External::TestHook::Timing timing = Loaded().library.currentTiming();
    timing.monitorPeriod = std::chrono::milliseconds(100);
    timing.heartbeatIdle = std::chrono::milliseconds(200);
    return timing;
}

// The call runs on its own thread, and the result stays false even if it ends after the release.
// The release must really unblock the call, or the join below waits forever.
bool ReturnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call,
                   const std::function<void()>& release) {
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        call();
        returned = true;
    });
    const bool inTime = Varnix::Testing::WaitUntil([&] { return returned.load(); }, limit);
    if (!inTime) {
        release();
    }
    caller.join();
    return inTime;
}

const DrvHost::PluginEntries& PluginTest::Plugin() { return Loaded().entries; }

void PluginTest::SetUp() {
    Loaded();
    HostDrv::Reset();
}

void PluginTest::TearDown() {
    // Printed before the devices are deleted, so the lines those deletions log do not mix with the
    // test's own.
    if (HasFailure()) {
        for (const auto& line : HostDrv::LogLines()) {
            if (line.level >= 4) {
                std::cerr << "plug-in log " << line.level << " " << line.function << ": " << line.text << "\n";
            }
        }
    }
    // Ends because DeleteDevice takes the handle out of the list.
    while (!mDevices.empty()) {
        DeleteDevice(mDevices.back());
    }
    mControllers.clear();
    mPair.reset();
    Loaded().setPorts(0, 0);
    Loaded().setSessionMaker(nullptr);
    ::unsetenv("ZV_TLS_PIN_SHA256");
    HostDrv::Reset();
}

Sim::ServerConfig PluginTest::ServerConfigFor(const std::string& address, Sim::ControllerConfig config) {
    // One certificate, valid for both loopback addresses, serves all controllers of a test, so a
    // single pinned fingerprint fits each of them.
    if (!mFiles) {
        mFiles = std::make_unique<Varnix::Testing::TempDir>();
        Varnix::Testing::KeyPtr key = Varnix::Testing::MakeKey();
        Varnix::Testing::CertificatePtr certificate =
            Varnix::Testing::MakeCertificate(key.get(), {"controller", {"IP:127.0.0.1", "IP:127.0.0.2"}});
        mFiles->Write("cert.pem", Varnix::Testing::ToPem(certificate.get()));
        mFiles->Write("key.pem", Varnix::Testing::ToPem(key.get()));
    }
    Sim::ServerConfig server;
    server.address = address;
    // The first controller lets the system choose a port; later ones take the same port on their
    // own address, because the plug-in is given one port for all. The DDS port below follows the
    // same rule.
    server.port = mControllers.empty() ? 0 : mControllers.front()->Port();
    server.certificateFile = (mFiles->Path() / "cert.pem").string();
    server.keyFile = (mFiles->Path() / "key.pem").string();
    config.users.push_back({kUser, kPassword, 1});
    // Each controller of the test program numbers its sessions apart from the others, unless the test gave the
    // numbering (two controllers that hand out the same ids).
    static int controllers = 0;
    ++controllers;
    // A prefix equal to the default counts as not given. The third configuration made in the
    // process then gets "C3S"; a redundant pair takes one number for both members.
    if (config.sessionPrefix == Sim::ControllerConfig{}.sessionPrefix) {
        config.sessionPrefix = "C" + std::to_string(controllers) + "S";
    }
    server.controller = std::move(config);
    // Tests whether a period was set, not its length: a period of 0 ms still gives the controller
    // a DDS side.
    if (mDdsPeriod) {
        Sim::DdsConfig dds;
        dds.address = address;
        dds.port =
            mControllers.empty() || mControllers.front()->Dds() == nullptr ? 0 : mControllers.front()->Dds()->Port();
        dds.period = *mDdsPeriod;
        server.dds = dds;
    }
    return server;
}

void PluginTest::Trust(Sim::Server& server) {
    TrustController(server.Fingerprint(), server.Port(), server.Dds() != nullptr ? server.Dds()->Port() : 0);
}

void PluginTest::TrustController(const std::string& fingerprint, std::uint16_t port, std::uint16_t ddsPort) {
    ::setenv("ZV_TLS_PIN_SHA256", fingerprint.c_str(), 1);
    Loaded().setPorts(port, ddsPort == 0 ? kUnusedSubscribePort : ddsPort);
}

void PluginTest::SetValue(Sim::Server& server, const std::string& variable, Sim::StoredValue value) {
    server.Model().Store(variable, kValueAttribute, std::move(value));
}

// Compares the whole block, length included, and succeeds at once if the bytes are already there,
// so a test should wait for a value that differs from the last one.
bool PluginTest::WaitForData(DrvBlockHandle block, const std::vector<std::uint8_t>& bytes,
                             std::chrono::milliseconds timeout) {
    return HostDrv::WaitUntil(
        [&] {
            const auto state = HostDrv::Block(block);
            return state && state->data == bytes;
        },
        timeout);
}

Sim::Server* PluginTest::StartController(const std::string& address, Sim::ControllerConfig config) {
    std::string error;
    auto started = Sim::Server::Start(ServerConfigFor(address, std::move(config)), error);
    if (!started) {
        ADD_FAILURE() << "controller on " << address << ": " << error;
        return nullptr;
    }
    Trust(*started);
    // The fixture owns the controller; the returned pointer holds until teardown.
    mControllers.push_back(std::move(started));
    return mControllers.back().get();
}

Sim::RedundantPair* PluginTest::StartPair() {
    std::string error;
    mPair = Sim::RedundantPair::Start(ServerConfigFor("", {}), error);
    if (!mPair) {
        ADD_FAILURE() << "redundant pair: " << error;
        return nullptr;
    }
    // Only the first member's fingerprint and ports are set, and the second is reached with the
    // same ones.
    Trust(mPair->First());
    return mPair.get();
}

DrvDeviceHandle PluginTest::AddDevice(const std::string& connParam, const std::string& extParam, std::int32_t cycleMs,
                                      const std::string& password) {
    // The first device is "plc1", a name that expected log lines contain.
    DrvDeviceHandle device = HostDrv::AddDevice(
        {"plc" + std::to_string(mDevices.size() + 1), connParam, kUser, password, extParam, cycleMs});
    EXPECT_EQ(Plugin().OnDeviceAdd(device), 0);
    // Recorded even if the plug-in refused the device, so teardown still deletes it.
    mDevices.push_back(device);
    return device;
}

DrvBlockHandle PluginTest::AddBlock(DrvDeviceHandle device, const std::string& address, const std::string& type,
                                    std::int32_t size) {
    const auto count = HostDrv::Calls().size();
    DrvBlockHandle block =
        HostDrv::AddBlock(device, {"b" + std::to_string(count), address, type, static_cast<std::uint16_t>(size), size});
    EXPECT_EQ(Plugin().OnDataBlockAdd(device, block), 0);
    return block;
}

void PluginTest::DeleteDevice(DrvDeviceHandle device) {
    // The plug-in lets go of the device before the host forgets it. A device the plug-in has
    // already deleted may come here again, and 0 is expected then too.
    EXPECT_EQ(Plugin().OnDeviceDelete(device), 0);
    HostDrv::RemoveDevice(device);
    std::erase(mDevices, device);
}

void PluginTest::Pass(DrvDeviceHandle device, std::int64_t seconds) {
    PassAfter(device, std::chrono::seconds(seconds));
}

void PluginTest::PassAfter(DrvDeviceHandle device, std::chrono::milliseconds elapsed) {
    // Moves the plug-in's clock instead of sleeping; it must come before the timer call, which
    // then sees the time as elapsed.
    Loaded().advanceClock(elapsed.count());
    EXPECT_EQ(Plugin().OnDeviceTimer(device), 0);
}

std::vector<HostDrv::LogLine> PluginTest::LogsWith(const std::string& text, std::int32_t level) {
    std::vector<HostDrv::LogLine> found;
    for (auto& line : HostDrv::LogLines()) {
        // Level 0 matches lines of any level.
        if ((level == 0 || line.level == level) && line.text.find(text) != std::string::npos) {
            found.push_back(std::move(line));
        }
    }
    return found;
}

// Lines logged earlier count too; to wait for a new one, take the log lines first.
bool PluginTest::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    return HostDrv::WaitUntil([&] { return !LogsWith(text).empty(); }, timeout);
}

std::vector<Sim::RecordedRequest> PluginTest::Requests(const Sim::Server& server, std::uint32_t type) {
    std::vector<Sim::RecordedRequest> found;
    for (auto& request : server.Requests()) {
        if (request.request.requestType == type) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

std::vector<Sim::SubscriptionObject> PluginTest::SubscriptionsOf(const Sim::Server& server, const std::string& name) {
    std::vector<Sim::SubscriptionObject> found;
    for (const auto& request : Requests(server, Sim::kSubscribeRequest)) {
        const auto& subscription = request.request.subscription;
        if (!subscription) {
            continue;
        }
        for (const auto& object : subscription->objectRef) {
            if (object.objectName == name) {
                found.push_back(*subscription);
                // A request that names the object twice is still counted once.
                break;
            }
        }
    }
    return found;
}

std::int32_t PluginTest::BlockStatus(DrvBlockHandle block) {
    const auto state = HostDrv::Block(block);
    // -2 tells a block the host does not know from one with a real status.
    return state ? state->status : -2;
}

std::uint64_t PluginTest::BlockUpdates(DrvBlockHandle block) {
    const auto state = HostDrv::Block(block);
    return state ? state->dataUpdates : 0;
}

std::int32_t PluginTest::DeviceStatus(DrvDeviceHandle device) {
    const auto state = HostDrv::Device(device);
    return state ? state->status : -2;
}

std::vector<HostDrv::HostCall> PluginTest::CallsSinceShownConnected(DrvDeviceHandle device) {
    std::vector<HostDrv::HostCall> calls = HostDrv::Calls();
    const auto connected = std::find_if(calls.begin(), calls.end(), [&](const HostDrv::HostCall& call) {
        return call.device == device && call.function == "Drv_UpdateDevStatus" && call.value == 1;
    });
    // Keeps the connecting call itself as the first entry; if the device was never shown
    // connected, the result is empty.
    calls.erase(calls.begin(), connected);
    return calls;
}

}  // namespace MardelTesting
