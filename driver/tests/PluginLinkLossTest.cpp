// Links that the controller drops. The library notices a lost link at its monitor's next heartbeat, and a
// reconnect to a controller that answers nothing ends at the handshake's deadline; the test shortens both.
#include <algorithm>

#include "ControllerNotices.h"
#include "LoadedPlugin.h"
#include "PluginFixture.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

namespace Hook = Varnix::PF::External::TestHook;

Hook::Timing Shortened() {
    Hook::Timing timing = QuickLossNotice();
    // Above the 2 s a pass waits for a reconnect, by far more than the next pass takes to come; the test waits
    // out two such handshakes.
    timing.handshakeDeadline = std::chrono::milliseconds(3500);
    return timing;
}

class PluginLinkLossTest : public PluginTest {
protected:
    // A redundant pair, and a device on both its members with one block, connected and subscribed.
    void ConnectToAPair() {
        pair = StartPair();
        ASSERT_NE(pair, nullptr);
        device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
        block = AddBlock(device, "MAIN.V");
        Plugin().OnDeviceTimer(device);
        Pass(device);
    }

    Sim::RedundantPair* pair = nullptr;
    DrvDeviceHandle device = nullptr;
    DrvBlockHandle block = nullptr;

private:
    Hook::ScopedTiming timing{Loaded().library, Shortened()};
};

constexpr std::chrono::seconds kLossNoticed{20};
// A pass waits at most 2 s for a reconnect.
constexpr std::chrono::seconds kPassBound{3};
// Between two passes of the host's timer while a reconnect goes on.
constexpr std::chrono::milliseconds kTimerPeriod{200};

TEST_F(PluginLinkLossTest, LostLinkIsConnectedAndSubscribedAgainAtTheNextPass) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle block = AddBlock(device, "MAIN.X");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(SubscriptionsOf(*sim, "MAIN.X").size(), 1u);

    sim->CloseConnections();
    ASSERT_TRUE(WaitForLog("UpdateMapConnectCB [emplace] session[C1S1] connectState [10]", kLossNoticed));
    Pass(device);
    EXPECT_EQ(sim->AcceptedConnections(), 2);
    EXPECT_EQ(SubscriptionsOf(*sim, "MAIN.X").size(), 2u);
    EXPECT_EQ(DeviceStatus(device), 1);
    EXPECT_EQ(BlockStatus(block), 2);
    // A second call within the same second does nothing.
    HostDrv::ClearCalls();
    Plugin().OnDeviceTimer(device);
    EXPECT_TRUE(LogsWith("OnDeviceTimer start").empty());
}

// The first member hangs: it drops its links and keeps its port open but answers no handshake, so that a reconnect to
// it hangs until the library's handshake time-out; the timer's passes stay short meanwhile.
TEST_F(PluginLinkLossTest, StoppedMemberOfAPairLeavesTheOtherInChargeAndTheTimerItsCadence) {
    ASSERT_NO_FATAL_FAILURE(ConnectToAPair());
    const std::string mainSession = SessionOf("127.0.0.1");
    const std::string backupSession = SessionOf("127.0.0.2");
    ASSERT_EQ(TopicsOf("127.0.0.2").size(), 1u);
    const std::string backupTopic = TopicsOf("127.0.0.2")[0];

    pair->First().SetStallHandshakes(true);
    pair->First().CloseConnections();
    ASSERT_TRUE(NotifyRole(backupSession, true));  // the notice the second member sends as it takes over
    ASSERT_TRUE(
        WaitForLog("UpdateMapConnectCB [emplace] session[" + mainSession + "] connectState [10]", kLossNoticed));
    const auto timedPass = [&] {
        const auto start = std::chrono::steady_clock::now();
        Pass(device);
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_LT(timedPass(), kPassBound) << "the pass that begins the reconnect";
    EXPECT_LT(timedPass(), std::chrono::seconds(1)) << "a pass while the reconnect goes on";
    EXPECT_TRUE(LogsWith("OnDeviceTimer connect failed!").empty());
    // The backup link is in charge meanwhile.
    DeliverValues(backupTopic, {{"BYTE", {5}}});
    EXPECT_EQ(HostDrv::Block(block)->data[0], 5);
    EXPECT_EQ(DeviceStatus(device), 1);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x44", 8), 0);
    const auto writes = Requests(pair->Second(), Sim::kSetAttributesRequest);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].request.attribute.value, std::vector<std::uint8_t>{0x44});

    // The reconnect fails in the end; the host's timer goes on, and the first pass after the failure reports it.
    constexpr const char* kFailed = "OnDeviceTimer connect failed! Device name[plc1] IP[127.0.0.1]";
    EXPECT_TRUE(Varnix::Testing::RepeatUntil([&] { return timedPass() < kPassBound; },
                                             [&] { return !LogsWith(kFailed, 16).empty(); }, kTimerPeriod,
                                             kLossNoticed))
        << "every pass stays short until one reports the failure";
    EXPECT_EQ(LogsWith(kFailed, 16).size(), 1u);
    // A device deleted while its reconnect runs waits for it.
    EXPECT_LT(timedPass(), kPassBound);
    DeleteDevice(device);
}

// Two controllers that hand out the same session ids, as the two links of a device or with a device on each. Each link
// keeps the role its own controller reports as the link connects; with a device on each, a controller's CPU stop
// reaches its own device only, whose writes are refused while the other's go out; a link that its controller drops is
// connected again, whichever of the two it is, and the other controller's session stays.
TEST_F(PluginLinkLossTest, LinksToControllersThatHandOutTheSameIdsKeepTheirOwnEvents) {
    const struct {
        const char* name;
        std::vector<std::string> devices;
    } layouts[] = {
        {"one device on both", {"ip=127.0.0.1;ip2=127.0.0.2"}},
        {"a device on each", {"ip=127.0.0.1", "ip=127.0.0.2"}},
    };
    for (const auto& layout : layouts) {
        for (const int lost : {1, 0}) {
            SCOPED_TRACE(std::string(layout.name) + ", the controller that drops its link is on " +
                         Sim::RedundantPair::Address(lost));
            HostDrv::TakeLogLines();
            Sim::ControllerConfig config;
            config.sessionPrefix = std::string(layout.name).substr(0, 1) + (lost == 1 ? "A" : "B");  // each round's own
            config.hwsku = Sim::kRedundantSku;
            Sim::Server* controllers[] = {StartController(Sim::RedundantPair::kFirstAddress, config),
                                          StartController(Sim::RedundantPair::kSecondAddress, config)};
            ASSERT_NE(controllers[0], nullptr);
            ASSERT_NE(controllers[1], nullptr);
            for (const int member : {0, 1}) {
                Sim::StoreExecutionState(controllers[member]->Model(), true);
                Sim::StoreRedundancyRole(controllers[member]->Model(),
                                         member == 0 ? Sim::RedundancyRole::Active : Sim::RedundancyRole::Backup,
                                         static_cast<std::uint32_t>(member));
            }
            std::vector<DrvDeviceHandle> devices;
            std::vector<DrvBlockHandle> blocks;
            for (const std::string& connParam : layout.devices) {
                devices.push_back(AddDevice(connParam));
                blocks.push_back(AddBlock(devices.back(), "MAIN.V"));
                Plugin().OnDeviceTimer(devices.back());
            }
            const auto passAll = [&] {
                for (const DrvDeviceHandle device : devices) {
                    Pass(device);
                }
                return true;
            };
            passAll();
            for (const int member : {0, 1}) {
                DeliverFirstSamples(Sim::RedundantPair::Address(member));
            }
            const std::string session = config.sessionPrefix + "1";
            ASSERT_EQ(SessionOf("127.0.0.1"), session);
            ASSERT_EQ(SessionOf("127.0.0.2"), session);
            const auto write = [&](std::size_t device) {
                return Plugin().OnWriteCmd(devices[device], blocks[device], 0, 0, "\x11", 8);
            };
            // The writes each controller takes: the main link of the device on both is the Active one.
            const auto writesAnswered = [&] {
                const std::size_t before[] = {Requests(*controllers[0], Sim::kSetAttributesRequest).size(),
                                              Requests(*controllers[1], Sim::kSetAttributesRequest).size()};
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    EXPECT_EQ(write(i), 0) << "a link is in charge";
                }
                EXPECT_EQ(Requests(*controllers[0], Sim::kSetAttributesRequest).size(), before[0] + 1);
                EXPECT_EQ(Requests(*controllers[1], Sim::kSetAttributesRequest).size(),
                          before[1] + (devices.size() == 1 ? 0 : 1));
            };
            writesAnswered();

            for (const std::size_t stopped : {0u, 1u}) {
                if (devices.size() == 1) {
                    break;
                }
                const std::string address = Sim::RedundantPair::Address(static_cast<int>(stopped));
                ASSERT_TRUE(NotifyExecutionState(session, false, address));
                EXPECT_TRUE(Varnix::Testing::RepeatUntil(
                    passAll, [&] { return write(stopped) == -1; }, kTimerPeriod, kLossNoticed))
                    << "the device of the stopped controller on " << address << " refuses writes";
                EXPECT_EQ(write(1 - stopped), 0) << "the other controller's device takes them";
                ASSERT_TRUE(NotifyExecutionState(session, true, address));
                EXPECT_TRUE(Varnix::Testing::RepeatUntil(
                    passAll, [&] { return write(stopped) == 0; }, kTimerPeriod, kLossNoticed))
                    << "and again once it runs";
            }

            controllers[lost]->CloseConnections();
            ASSERT_TRUE(
                WaitForLog("UpdateMapConnectCB [emplace] session[" + session + "] connectState [10]", kLossNoticed));
            EXPECT_TRUE(Varnix::Testing::RepeatUntil(
                passAll,
                [&] {
                    return controllers[lost]->AcceptedConnections() == 2 &&
                           LogsWith(std::string("[Success][") + Sim::RedundantPair::Address(lost) +
                                    "] device MonitorConnectState Success")
                                   .size() == 2;
                },
                kTimerPeriod, kLossNoticed))
                << "the dropped link is connected again";
            passAll();
            EXPECT_EQ(controllers[1 - lost]->AcceptedConnections(), 1) << "the other controller's session stays";
            writesAnswered();
            for (const DrvDeviceHandle device : devices) {
                DeleteDevice(device);
            }
            mControllers.clear();
        }
    }
}

// The member in charge of a pair stops, and the other one tells its session that it takes over; the timer takes the
// loss and the notice in one pass. The host hears of the loss whichever member was in charge, also when the link
// taking over is handled first and puts the lost one in the Backup role.
TEST_F(PluginLinkLossTest, LossOfTheLinkInChargeIsReportedWhicheverMemberItIs) {
    for (const int lost : {0, 1}) {
        SCOPED_TRACE(std::string("the member in charge is ") + Sim::RedundantPair::Address(lost));
        ASSERT_NO_FATAL_FAILURE(ConnectToAPair());
        const std::string sessions[] = {SessionOf(Sim::RedundantPair::Address(0)),
                                        SessionOf(Sim::RedundantPair::Address(1))};
        if (lost == 1) {
            ASSERT_TRUE(NotifyRole(sessions[1], true));  // the pair switches
            Pass(device);
            ASSERT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x55", 8), 0);
            ASSERT_EQ(Requests(pair->Second(), Sim::kSetAttributesRequest).size(), 1u)
                << "the second member is in charge";
        }

        pair->Stop(lost);
        ASSERT_TRUE(NotifyRole(sessions[1 - lost], true));
        ASSERT_TRUE(
            WaitForLog("UpdateMapConnectCB [emplace] session[" + sessions[lost] + "] connectState [10]", kLossNoticed));
        HostDrv::ClearCalls();
        Pass(device);
        const auto calls = HostDrv::Calls();
        const auto reported = [&](const HostDrv::HostCall& expected) {
            return std::any_of(calls.begin(), calls.end(), [&](const HostDrv::HostCall& call) {
                return call.function == expected.function && call.device == expected.device &&
                       call.block == expected.block && call.value == expected.value;
            });
        };
        EXPECT_TRUE(reported(HostDrv::Call("Drv_UpdateDevStatus", device, nullptr, 0)))
            << "the device is not connected";
        EXPECT_TRUE(reported(HostDrv::Call("Drv_UpdateBlockStatus", device, block, 2))) << "its values wait";
        EXPECT_EQ(LogsWith(std::string("SubchangeCB [active] plc[plc1] m_nConnStatus[0] ip[") +
                           Sim::RedundantPair::Address(1 - lost) + "]")
                      .size(),
                  1u)
            << "the other member is in charge";
        DeleteDevice(device);
    }
}

}  // namespace
}  // namespace MardelTesting
