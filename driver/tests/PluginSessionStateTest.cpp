// What a link's new session reports as it connects (the controller's execution state, its role in a pair) is the
// link's state from the connect on: nothing of an earlier session's outlives it, also before the next timer pass.
#include <algorithm>
#include <optional>

#include "ControllerNotices.h"
#include "LoadedPlugin.h"
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

constexpr std::int32_t kControllerStopped = 3;
constexpr std::int32_t kNoLinkInCharge = 15043;
constexpr std::chrono::seconds kLossNoticed{20};

struct StateCase {
    const char* name;
    // Whether the CPU runs while the link's first session is connected; none: the device is added once the CPU is in
    // its state, and the link's first session is the one checked.
    std::optional<bool> runsBefore;
    bool runsAfter;  // once the link has connected (again)
};

void PrintTo(const StateCase& state, std::ostream* out) { *out << state.name; }

const StateCase kStateCases[] = {
    {"StopsWhileTheLinkIsDown", true, false},
    {"RunsAgainWhileTheLinkIsDown", false, true},
    {"StoppedWhenTheDeviceIsAdded", std::nullopt, false},
};

// The two members of a pair, each a controller of its own, whose roles the test stores; the library notices lost links
// soon.
class PairMembers : public PluginTest {
protected:
    // Starts the two members of a pair, each a controller of its own; false when one does not start.
    bool StartPair() {
        Sim::ControllerConfig config;
        config.hwsku = Sim::kRedundantSku;
        members[0] = StartController(Sim::RedundantPair::kFirstAddress, config);
        members[1] = StartController(Sim::RedundantPair::kSecondAddress, config);
        return members[0] != nullptr && members[1] != nullptr;
    }
    // The roles a session of each member reads as it connects: `active` is the Active one, the other stands by; both
    // stand by for none.
    void StoreRoles(std::optional<int> active) {
        for (const int member : {0, 1}) {
            Sim::StoreRedundancyRole(members[member]->Model(),
                                     member == active ? Sim::RedundancyRole::Active : Sim::RedundancyRole::Backup,
                                     static_cast<std::uint32_t>(member));
        }
    }
    std::size_t WritesTo(int member) const { return Requests(*members[member], Sim::kSetAttributesRequest).size(); }

    Varnix::PF::External::TestHook::ScopedTiming mTiming{Loaded().library, QuickLossNotice()};
    Sim::Server* members[2] = {nullptr, nullptr};
};

class PluginSessionStateTest : public PairMembers, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PluginSessionStateTest, LinkShowsItsNewSessionsStateFromTheConnect) {
    const StateCase& state = GetParam();
    UseDds();
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    Sim::StoreExecutionState(sim->Model(), state.runsBefore.value_or(state.runsAfter));
    SetValue(*sim, "MAIN.V", {"int32_t", {1, 0, 0, 0}});
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    if (state.runsBefore) {
        Plugin().OnDeviceTimer(device);
        Pass(device);
        const std::int32_t before = *state.runsBefore ? 0 : -1;
        ASSERT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x02", 8), before) << "the first session's state is taken";
        const std::string session = SessionOf("127.0.0.1");
        sim->CloseConnections();
        ASSERT_TRUE(
            WaitForLog("UpdateMapConnectCB [emplace] session[" + session + "] connectState [10]", kLossNoticed));
        Sim::StoreExecutionState(sim->Model(), state.runsAfter);
    }
    HostDrv::ClearCalls();
    HostDrv::TakeLogLines();
    if (state.runsBefore) {
        Pass(device);  // connects the link again
    } else {
        Plugin().OnDeviceTimer(device);
    }
    ASSERT_EQ(DeviceStatus(device), 1) << "the device is shown connected";

    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x03", 8), state.runsAfter ? 0 : -1)
        << "a write as the controller's state is now";
    ASSERT_TRUE(WaitForLog("SubscibeCallback use time [")) << "a value of the new session";
    const auto reported = [&](const char* function, std::int64_t value) {
        const auto calls = CallsSinceShownConnected(device);
        return std::any_of(calls.begin(), calls.end(), [&](const HostDrv::HostCall& call) {
            return call.block == block && call.function == function && (value < 0 || call.value == value);
        });
    };
    EXPECT_EQ(reported("Drv_UpdateBlockData", -1), state.runsAfter) << "values with good quality";
    EXPECT_EQ(reported("Drv_UpdateBlockStatus", kControllerStopped), !state.runsAfter) << "\"PLC stopped\"";
}

INSTANTIATE_TEST_SUITE_P(States, PluginSessionStateTest, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

// The main link of a pair drops while the pair switches: its new session tells that its member stands by, and no write
// goes to that member. The other member's notice that it took over never comes: once the device has been without a
// link in charge for a while, the link to that member is connected again, and its new session tells the role.
TEST_F(PairMembers, LinksOfAPairTakeTheRolesTheirSessionsReadAsTheyConnect) {
    ASSERT_TRUE(StartPair());
    StoreRoles(0);
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    const auto write = [&] { return Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8); };
    Plugin().OnDeviceTimer(device);
    Pass(device);
    ASSERT_EQ(write(), 0);
    ASSERT_EQ(WritesTo(0), 1u) << "the first member is in charge";

    StoreRoles(1);
    const std::string mainSession = SessionOf(Sim::RedundantPair::kFirstAddress);
    members[0]->CloseConnections();
    ASSERT_TRUE(
        WaitForLog("UpdateMapConnectCB [emplace] session[" + mainSession + "] connectState [10]", kLossNoticed));
    Pass(device);  // connects the main link again
    ASSERT_EQ(members[0]->AcceptedConnections(), 2);
    EXPECT_EQ(write(), kNoLinkInCharge) << "no member has taken charge";
    EXPECT_EQ(WritesTo(0), 1u) << "nothing to the member standing by";

    // Each pass moves the plug-in's clock on by a second: a few passes, not the wait for a notice that never comes.
    for (int pass = 0; pass < 6 && WritesTo(1) == 0; ++pass) {
        Pass(device);
        write();
    }
    EXPECT_EQ(members[1]->AcceptedConnections(), 2) << "the link to the second member is connected again";
    EXPECT_EQ(WritesTo(1), 1u) << "and is in charge";
    EXPECT_EQ(WritesTo(0), 1u);
}

// The notice that a member took over comes late, after the pass that found the device too long without a link in
// charge and connected the links that stand by again: the new session reads the member's role as it connects, and the
// member's link takes charge without the device shown lost.
TEST_F(PairMembers, RoleNoticeAfterTheWaitIsNoLoss) {
    ASSERT_TRUE(StartPair());
    StoreRoles(std::nullopt);
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(LogsWith("SubchangeCB [backup] plc[plc1]").size(), 2u) << "both links stand by";

    StoreRoles(1);
    const std::string backupSession = SessionOf(Sim::RedundantPair::kSecondAddress);
    // Each pass moves the plug-in's clock on by a second.
    for (int pass = 0; pass < 6 && LogsWith("has no link in charge for").empty(); ++pass) {
        Pass(device);
    }
    ASSERT_FALSE(LogsWith("has no link in charge for").empty());
    HostDrv::ClearCalls();
    NotifyRole(backupSession, true);  // reaches the session only while it is still open
    Pass(device);

    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), 0);
    EXPECT_EQ(WritesTo(1), 1u) << "the second member is in charge";
    const auto calls = HostDrv::Calls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [&](const HostDrv::HostCall& call) {
        return call.device == device && call.function == "Drv_UpdateDevStatus" && call.value == 0;
    })) << "the device is not shown lost";
}

// The pair's CPU is stopped, so no sample shows the device connected, and the member in charge stops. However the loss
// of its link, the other member's notice that it took over and the connect of the other member's link fall, the device
// is shown connected once the other link is in charge, and writes are refused while the CPU is stopped.
enum class TakeOver {
    NoticeBeforeTheLoss,  // the notice is taken in a pass before the one that finds the loss
    NoticeWithTheLoss,    // one pass takes both
    NoticeAfterTheLoss,   // the pass after the one that reported the loss takes the notice
    NoNotice,             // the notice never comes: the link standing by is connected again to read the role
    StandbyConnectsLast,  // the other link is down too, and connects again in the pass that finds the loss, reading
                          // the role as it connects
};

struct TakeOverCase {
    const char* name;
    TakeOver order;
    int stopped;  // the member in charge that stops
};

void PrintTo(const TakeOverCase& takeOver, std::ostream* out) { *out << takeOver.name; }

const TakeOverCase kTakeOverCases[] = {
    {"NoticeBeforeTheLoss", TakeOver::NoticeBeforeTheLoss, 0},
    {"NoticeWithTheLoss", TakeOver::NoticeWithTheLoss, 0},
    {"NoticeWithTheLossOfTheSecond", TakeOver::NoticeWithTheLoss, 1},
    {"NoticeAfterTheLoss", TakeOver::NoticeAfterTheLoss, 0},
    {"NoticeAfterTheLossOfTheSecond", TakeOver::NoticeAfterTheLoss, 1},
    {"NoNotice", TakeOver::NoNotice, 0},
    {"StandbyConnectsLast", TakeOver::StandbyConnectsLast, 0},
    {"StandbyConnectsLastToTheFirst", TakeOver::StandbyConnectsLast, 1},
};

class CpuStoppedTakeOver : public PairMembers, public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(CpuStoppedTakeOver, DeviceIsShownConnectedOnceTheOtherLinkIsInCharge) {
    const TakeOverCase& takeOver = GetParam();
    const int stopped = takeOver.stopped;
    const int other = 1 - stopped;
    const std::string address[] = {Sim::RedundantPair::kFirstAddress, Sim::RedundantPair::kSecondAddress};
    ASSERT_TRUE(StartPair());
    StoreRoles(stopped);
    for (Sim::Server* member : members) {
        Sim::StoreExecutionState(member->Model(), false);
    }
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    // Whether the link to the member took charge: as its session connected, or on its notice.
    const auto tookCharge = [&](int member) {
        const auto lines = LogsWith("SubchangeCB [active] plc[plc1] m_nConnStatus");
        return std::any_of(lines.begin(), lines.end(), [&](const HostDrv::LogLine& line) {
            return line.text.find("ip[" + address[member] + "]") != std::string::npos;
        });
    };
    Plugin().OnDeviceTimer(device);
    Pass(device);
    ASSERT_TRUE(tookCharge(stopped));
    ASSERT_FALSE(tookCharge(other));
    const std::string sessions[] = {SessionOf(address[0]), SessionOf(address[1])};
    const auto waitForLoss = [&](int member) {
        return WaitForLog("UpdateMapConnectCB [emplace] session[" + sessions[member] + "] connectState [10]",
                          kLossNoticed);
    };

    StoreRoles(other);
    if (takeOver.order == TakeOver::StandbyConnectsLast) {
        members[other]->CloseConnections();
        ASSERT_TRUE(waitForLoss(other));
    }
    if (takeOver.order == TakeOver::NoticeBeforeTheLoss) {
        ASSERT_TRUE(NotifyRole(sessions[other], true));
        Pass(device);
    }
    members[stopped]->Stop();
    ASSERT_TRUE(waitForLoss(stopped));
    if (takeOver.order == TakeOver::NoticeWithTheLoss) {
        ASSERT_TRUE(NotifyRole(sessions[other], true));
    }
    Pass(device);
    if (takeOver.order == TakeOver::NoticeAfterTheLoss) {
        ASSERT_EQ(DeviceStatus(device), 0) << "the loss is shown";
        ASSERT_TRUE(NotifyRole(sessions[other], true));
        Pass(device);
    }
    // Each pass moves the plug-in's clock on by a second: a few cover the wait for a notice that never comes.
    for (int pass = 0; pass < 6 && !tookCharge(other); ++pass) {
        Pass(device);
    }
    ASSERT_TRUE(tookCharge(other));
    EXPECT_EQ(DeviceStatus(device), 1) << "the device is shown connected";
    Pass(device);
    EXPECT_EQ(DeviceStatus(device), 1) << "and stays so";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x01", 8), -1) << "writes are refused while the CPU is stopped";
    EXPECT_EQ(WritesTo(other), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, CpuStoppedTakeOver, ::testing::ValuesIn(kTakeOverCases),
                         [](const ::testing::TestParamInfo<TakeOverCase>& info) { return info.param.name; });

}  // namespace
}  // namespace MardelTesting
