// The controller's CPU stops and runs again, and the controller sends only what changes, so that no sample follows:
// however the plug-in learns the CPU's state, the blocks say it in the timer pass that learns it. Once the CPU runs, a
// block shown "PLC stopped" (a value changed meanwhile) leaves it; once it stops, a block that holds a value shows
// "PLC stopped". Their values stay as they were.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "ControllerNotices.h"
#include "LoadedPlugin.h"
#include "OverlapCheckedSession.h"
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

constexpr std::int32_t kControllerStopped = 3;
constexpr std::chrono::seconds kLossNoticed{20};
const std::vector<std::uint8_t> kBeforeTheStop = {1, 0, 0, 0};
const std::vector<std::uint8_t> kNewValue = {7, 0, 0, 0};

// How the plug-in learns that the CPU runs.
enum class RunKnown {
    Notice,      // the controller's notice
    Reconnect,   // the link in charge drops while the CPU is stopped, and its new session reads the CPU running
    Switchover,  // the other member of a pair, whose CPU runs, takes over; both links stay connected
};

struct RunCase {
    const char* name;
    RunKnown road;
};

void PrintTo(const RunCase& run, std::ostream* out) { *out << run.name; }

// The log line of the session's notice recorded for the next timer pass.
std::string Recorded(const std::string& session, const std::string& notice) {
    return "session[" + session + "] SubChangeEvent topic[" + notice + "]";
}

// Whether the block was shown "PLC stopped" since the calls were last cleared.
bool ShownStoppedSinceCleared(DrvBlockHandle block) {
    const auto calls = HostDrv::Calls();
    return std::any_of(calls.begin(), calls.end(), [&](const HostDrv::HostCall& call) {
        return call.block == block && call.function == "Drv_UpdateBlockStatus" && call.value == kControllerStopped;
    });
}

const RunCase kRunCases[] = {
    {"Notice", RunKnown::Notice},
    {"Reconnect", RunKnown::Reconnect},
    {"Switchover", RunKnown::Switchover},
};

class CpuState : public PluginTest {
protected:
    // The controller, or the two members of a pair, each a controller of its own whose roles the test stores; their
    // CPU runs and MAIN.V holds kBeforeTheStop. False when one does not start.
    bool StartControllers(bool pair) {
        UseDds(std::chrono::milliseconds(0));  // what changes, and nothing else
        Sim::ControllerConfig config;
        if (pair) {
            config.hwsku = Sim::kRedundantSku;
        }
        first = StartController(Sim::RedundantPair::kFirstAddress, config);
        config.topicPrefix = "Second";
        second = pair ? StartController(Sim::RedundantPair::kSecondAddress, config) : nullptr;
        if (first == nullptr || (pair && second == nullptr)) {
            return false;
        }
        for (Sim::Server* member : {first, second}) {
            if (member != nullptr) {
                Sim::StoreExecutionState(member->Model(), true);
                SetValue(*member, "MAIN.V", {"int32_t", kBeforeTheStop});
            }
        }
        if (pair) {
            Sim::StoreRedundancyRole(first->Model(), Sim::RedundancyRole::Active, 0);
            Sim::StoreRedundancyRole(second->Model(), Sim::RedundancyRole::Backup, 1);
        }
        return true;
    }

    Varnix::PF::External::TestHook::ScopedTiming mTiming{Loaded().library, QuickLossNotice()};
    Sim::Server* first = nullptr;   // in charge
    Sim::Server* second = nullptr;  // stands by
};

class CpuRunsAgain : public CpuState, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CpuRunsAgain, BlockLeavesPlcStoppedInThePassThatLearnsIt) {
    const RunKnown road = GetParam().road;
    const bool pair = road == RunKnown::Switchover;
    ASSERT_TRUE(StartControllers(pair));
    const DrvDeviceHandle device = AddDevice(pair ? "ip=127.0.0.1;ip2=127.0.0.2" : "ip=127.0.0.1");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    Pass(device);
    ASSERT_TRUE(WaitForData(block, kBeforeTheStop));
    const std::string session = SessionOf(Sim::RedundantPair::kFirstAddress);
    const std::string standbySession = SessionOf(Sim::RedundantPair::kSecondAddress);  // before the log is cleared

    Sim::StoreExecutionState(first->Model(), false);
    ASSERT_TRUE(WaitForLog(Recorded(session, "Stop")));
    Pass(device);
    ASSERT_EQ(BlockStatus(block), kControllerStopped) << "the pass that learns the stop shows it";
    HostDrv::ClearCalls();
    SetValue(*first, "MAIN.V", {"int32_t", {2, 0, 0, 0}});
    ASSERT_TRUE(HostDrv::WaitUntil([&] { return ShownStoppedSinceCleared(block); }, kWait))
        << "the changed value's sample, handled while the CPU is stopped, shows its block \"PLC stopped\"";
    ASSERT_EQ(BlockStatus(block), kControllerStopped);

    HostDrv::ClearCalls();
    HostDrv::TakeLogLines();  // the session's Run as it connected is recorded too
    switch (road) {
        case RunKnown::Notice:
            Sim::StoreExecutionState(first->Model(), true);
            ASSERT_TRUE(WaitForLog(Recorded(session, "Run")));
            break;
        case RunKnown::Reconnect:
            first->CloseConnections();
            ASSERT_TRUE(
                WaitForLog("UpdateMapConnectCB [emplace] session[" + session + "] connectState [10]", kLossNoticed));
            Sim::StoreExecutionState(first->Model(), true);
            break;
        case RunKnown::Switchover:
            Sim::StoreRedundancyRole(first->Model(), Sim::RedundancyRole::Backup, 0);
            Sim::StoreRedundancyRole(second->Model(), Sim::RedundancyRole::Active, 1);
            ASSERT_TRUE(WaitForLog(Recorded(standbySession, "Active")));
            break;
    }
    Pass(device);
    EXPECT_NE(BlockStatus(block), kControllerStopped) << "the block leaves \"PLC stopped\" in the pass";
    if (road == RunKnown::Notice) {  // else the link's subscription brings the values it holds, which are these
        const auto calls = HostDrv::Calls();
        EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [&](const HostDrv::HostCall& call) {
            return call.block == block && call.function == "Drv_UpdateBlockData";
        })) << "no value came";
    }
    if (road != RunKnown::Reconnect) {
        EXPECT_EQ(HostDrv::Block(block)->data, kBeforeTheStop) << "the block holds its value";
    }
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x03", 8), 0) << "writes go out";
}

INSTANTIATE_TEST_SUITE_P(Roads, CpuRunsAgain, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// How a value comes to a block shown "PLC stopped" in the timer pass that learns that the CPU in charge runs, before
// the pass shows the blocks as the CPU is.
enum class ValueComes {
    HeldByTheMemberTakingCharge,  // the other member of a pair, whose CPU runs, takes over: the values its subscription
                                  // delivered while it stood by go to the blocks as it takes charge
    SampleDuringThePass,          // the CPU runs again, and a sample comes while the pass connects the device's other
                                  // link, whose controller is away
};

struct ValueCase {
    const char* name;
    ValueComes road;
};

void PrintTo(const ValueCase& value, std::ostream* out) { *out << value.name; }

const ValueCase kValueCases[] = {
    {"HeldByTheMemberTakingCharge", ValueComes::HeldByTheMemberTakingCharge},
    {"SampleDuringThePass", ValueComes::SampleDuringThePass},
};

// A session that, as the plug-in connects it to the second address, first has the library hand the plug-in the sample
// it was armed with, as the DDS engine's thread may at any moment.
class SampleAsTheSecondLinkConnects : public OverlapCheckedSession {
public:
    static Varnix::PF::External::ISessionExternal* Make() { return new SampleAsTheSecondLinkConnects(); }
    static void Arm(std::function<void()> deliver) {
        std::lock_guard lock(mutex);
        pending = std::move(deliver);
        delivered = false;
    }
    static bool Delivered() { return delivered.load(); }

    std::int64_t Connect(Varnix::PF::External::ConnectInfo& info, Varnix::PF::External::SubChangeCallback onChange,
                         const Varnix::PF::External::ConnectOption& option) override {
        if (info.Address == Sim::RedundantPair::kSecondAddress) {
            std::function<void()> deliver;
            {
                std::lock_guard lock(mutex);
                deliver = std::exchange(pending, {});
            }
            if (deliver) {
                deliver();
                delivered = true;
            }
        }
        return OverlapCheckedSession::Connect(info, std::move(onChange), option);
    }

private:
    static inline std::mutex mutex;
    static inline std::function<void()> pending;
    static inline std::atomic<bool> delivered{false};
};

class ValueWhileTheCpuRuns : public CpuState, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueWhileTheCpuRuns, BlockShownPlcStoppedIsShownGoodWithIt) {
    const ValueComes road = GetParam().road;
    const bool pair = road == ValueComes::HeldByTheMemberTakingCharge;
    Loaded().setSessionMaker(&SampleAsTheSecondLinkConnects::Make);
    ASSERT_TRUE(StartControllers(pair));
    if (pair) {
        SetValue(*second, "MAIN.V", {"int32_t", kNewValue});
    }
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    Pass(device);
    ASSERT_TRUE(WaitForData(block, kBeforeTheStop));
    const std::string session = SessionOf(Sim::RedundantPair::kFirstAddress);
    const std::string standbySession = SessionOf(Sim::RedundantPair::kSecondAddress);
    if (pair) {
        const std::vector<std::string> standbyTopics = TopicsOf(Sim::RedundantPair::kSecondAddress);
        ASSERT_EQ(standbyTopics.size(), 1u);
        ASSERT_TRUE(WaitForLog("TopicId:" + standbyTopics[0] + " ")) << "the member that stands by sent its value";
    }
    Sim::StoreExecutionState(first->Model(), false);
    ASSERT_TRUE(WaitForLog(Recorded(session, "Stop")));
    Pass(device);
    ASSERT_EQ(BlockStatus(block), kControllerStopped);

    switch (road) {
        case ValueComes::HeldByTheMemberTakingCharge:
            Sim::StoreRedundancyRole(first->Model(), Sim::RedundancyRole::Backup, 0);
            Sim::StoreRedundancyRole(second->Model(), Sim::RedundancyRole::Active, 1);
            ASSERT_TRUE(WaitForLog(Recorded(standbySession, "Active")));
            break;
        case ValueComes::SampleDuringThePass: {
            const std::vector<std::string> topics = TopicsOf(Sim::RedundantPair::kFirstAddress);
            ASSERT_EQ(topics.size(), 1u);
            HostDrv::TakeLogLines();  // the session's Run as it connected is recorded too
            Sim::StoreExecutionState(first->Model(), true);
            ASSERT_TRUE(WaitForLog(Recorded(session, "Run")));
            SampleAsTheSecondLinkConnects::Arm([topic = topics[0]] { DeliverValues(topic, {{"int32_t", kNewValue}}); });
            break;
        }
    }
    HostDrv::ClearCalls();
    Pass(device);
    if (!pair) {
        ASSERT_TRUE(SampleAsTheSecondLinkConnects::Delivered()) << "the sample came during the pass";
    }
    EXPECT_EQ(HostDrv::Block(block)->data, kNewValue) << "the block takes the value";
    std::vector<std::int64_t> statuses;
    for (const HostDrv::HostCall& call : HostDrv::Calls()) {
        if (call.block == block && call.function == "Drv_UpdateBlockStatus") {
            statuses.push_back(call.value);
        }
    }
    EXPECT_EQ(statuses, std::vector<std::int64_t>{0}) << "and is shown good with it, once";
}

INSTANTIATE_TEST_SUITE_P(Roads, ValueWhileTheCpuRuns, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// How the plug-in learns that the CPU is stopped.
enum class StopKnown {
    Notice,        // the controller's notice
    TakingCharge,  // the other member of a pair, whose CPU is stopped, takes over; both links stay connected
};

struct StopCase {
    const char* name;
    StopKnown road;
};

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

const StopCase kStopCases[] = {
    {"Notice", StopKnown::Notice},
    {"TakingCharge", StopKnown::TakingCharge},
};

class CpuStops : public CpuState, public ::testing::WithParamInterface<StopCase> {};

// Beside the block that holds a value: one whose variable the controller cannot read, and one added after the
// subscription was made, which waits for a value. They keep their status.
TEST_P(CpuStops, BlocksHoldingValuesSayItInThePassThatLearnsIt) {
    const StopKnown road = GetParam().road;
    const bool pair = road == StopKnown::TakingCharge;
    ASSERT_TRUE(StartControllers(pair));
    for (Sim::Server* member : {first, second}) {
        if (member != nullptr) {
            SetValue(*member, "MAIN.RAW", {"?", {}});
        }
    }
    const DrvDeviceHandle device = AddDevice(pair ? "ip=127.0.0.1;ip2=127.0.0.2" : "ip=127.0.0.1");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    const DrvBlockHandle unreadable = AddBlock(device, "MAIN.RAW");
    Plugin().OnDeviceTimer(device);
    Pass(device);
    ASSERT_TRUE(WaitForData(block, kBeforeTheStop));
    ASSERT_TRUE(HostDrv::WaitUntil([&] { return BlockStatus(unreadable) == 1; }, kWait));
    const DrvBlockHandle waiting = AddBlock(device, "MAIN.V");
    const std::string session = SessionOf(Sim::RedundantPair::kFirstAddress);
    const std::string standbySession = SessionOf(Sim::RedundantPair::kSecondAddress);
    const std::vector<std::string> standbyTopics = TopicsOf(Sim::RedundantPair::kSecondAddress);

    if (pair) {
        ASSERT_EQ(standbyTopics.size(), 1u);
        ASSERT_TRUE(WaitForLog("TopicId:" + standbyTopics[0] + " ")) << "the first image of the member that stands by";
    }

    HostDrv::ClearCalls();
    switch (road) {
        case StopKnown::Notice:
            Sim::StoreExecutionState(first->Model(), false);
            ASSERT_TRUE(WaitForLog(Recorded(session, "Stop")));
            break;
        case StopKnown::TakingCharge:
            Sim::StoreExecutionState(second->Model(), false);
            ASSERT_TRUE(WaitForLog(Recorded(standbySession, "Stop")));
            Sim::StoreRedundancyRole(first->Model(), Sim::RedundancyRole::Backup, 0);
            Sim::StoreRedundancyRole(second->Model(), Sim::RedundancyRole::Active, 1);
            ASSERT_TRUE(WaitForLog(Recorded(standbySession, "Active")));
            break;
    }
    Pass(device);
    EXPECT_EQ(BlockStatus(block), kControllerStopped) << "the block says so in the pass";
    EXPECT_EQ(HostDrv::Block(block)->data, kBeforeTheStop) << "and holds its value";
    EXPECT_EQ(BlockStatus(unreadable), 1);
    EXPECT_EQ(BlockStatus(waiting), 2);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x03", 8), -1) << "writes are refused";

    HostDrv::ClearCalls();
    Sim::StoreExecutionState((pair ? second : first)->Model(), true);
    ASSERT_TRUE(WaitForLog(Recorded(pair ? standbySession : session, "Run")));
    Pass(device);
    EXPECT_EQ(BlockStatus(block), 0) << "and leaves it once the CPU runs";
    EXPECT_EQ(BlockStatus(unreadable), 1);
    EXPECT_EQ(BlockStatus(waiting), 2);
}

INSTANTIATE_TEST_SUITE_P(Roads, CpuStops, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

using DeletedBlock = CpuState;

// A block the host deleted shows pending from then on: the timer, which shows the blocks as the CPU is, leaves it so.
TEST_F(DeletedBlock, KeepsItsPendingStatusWhenTheCpuStops) {
    ASSERT_TRUE(StartControllers(false));
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    Pass(device);
    ASSERT_TRUE(WaitForData(block, kBeforeTheStop));
    EXPECT_EQ(Plugin().OnDataBlockDelete(device, block), 0);
    EXPECT_EQ(BlockStatus(block), 2);

    Sim::StoreExecutionState(first->Model(), false);
    ASSERT_TRUE(WaitForLog(Recorded(SessionOf(Sim::RedundantPair::kFirstAddress), "Stop")));
    Pass(device);
    EXPECT_EQ(BlockStatus(block), 2);
}

}  // namespace
}  // namespace MardelTesting
