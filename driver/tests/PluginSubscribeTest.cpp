// Topics and their subscriptions: splitting at the limits, refusals and the waits before a retry, and subscriptions
// that get no sample.
#include <unistd.h>

#include "ControllerNotices.h"
#include "PluginFixture.h"
#include "testsupport/Listeners.h"

namespace MardelTesting {
namespace {

using PluginSubscribeTest = PluginTest;

// Subscriptions the library makes by itself at connect before the device's own.
constexpr int kConnectSubscriptions = 2;

// Builds a result as the controller sends it: the class from bit 60, the subsystem from bit 52 and
// the code from bit 36. ControllerCode(8, 101) gives 0x8010065000000001, negative as a signed
// number because class 8 sets the top bit; ControllerCode(2, 94) gives 0x201005E000000001, which
// is positive. The code is widened before the shift, since shifting a 32-bit value by 36 is
// undefined, and it must fit in 16 bits or it runs into the subsystem.
std::int64_t ControllerCode(std::uint64_t resultClass, std::uint32_t code) {
    constexpr std::uint64_t kSessionSubsystem = 1;
    return static_cast<std::int64_t>(resultClass << 60 | kSessionSubsystem << 52 | std::uint64_t{code} << 36 | 1);
}

TEST_F(PluginSubscribeTest, RefusedSubscriptionsWaitForTheirRetry) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    const struct {
        const char* what;
        std::int64_t answer;
        std::int32_t blockStatus;
        std::size_t afterWait;  // subscribe requests once 30 s have passed
        const char* logged;
    } cases[] = {
        {"too many", ControllerCode(8, 101), 9, 1, "Subscribe blockdata too many.  datasize[1] devicename[plc"},
        {"empty reply", ControllerCode(2, 94), 2, 2, "subscribe  EMPTY, need resubscribe. bNeedReSub: 1"},
        {"other refusal", ControllerCode(8, 34), 2, 2, "fail DescError: "},
    };
    // Each case gets a variable name of its own, MAIN.V1 to MAIN.V3, because the one simulator
    // keeps the requests of earlier cases and the counts must start from zero.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "MAIN.V" + std::to_string(++index);
        DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
        DrvBlockHandle block = AddBlock(device, name);
        Sim::ScriptedAnswer refusal;
        refusal.requestType = Sim::kSubscribeRequest;
        // The library's own two subscriptions pass, so the answer hits the third request, the
        // device's.
        refusal.skip = kConnectSubscriptions;
        refusal.result = c.answer;
        refusal.types = std::vector<std::string>{};  // a refusal subscribes nothing
        sim->Script(refusal);
        Plugin().OnDeviceTimer(device);
        // The refused request counts too: the number is of requests received, not of subscriptions
        // granted.
        EXPECT_EQ(SubscriptionsOf(*sim, name).size(), 1u);
        EXPECT_EQ(BlockStatus(block), c.blockStatus);
        EXPECT_FALSE(LogsWith(c.logged).empty());
        // 28 s and 1 s bring the wait to 29 s, just short of the retry; the pass after them
        // completes the 30 s.
        Pass(device, 28);
        Pass(device, 1);
        EXPECT_EQ(SubscriptionsOf(*sim, name).size(), 1u) << "retried before 30 s";
        Pass(device, 1);
        // "Too many" stays at one request, as waiting alone does not bring it back; the other two
        // refusals are sent a second time.
        EXPECT_EQ(SubscriptionsOf(*sim, name).size(), c.afterWait);
        // The device and any answer left over go before the next case, which uses the same address
        // and must meet its own refusal.
        DeleteDevice(device);
        sim->ClearScripts();
    }
}

TEST_F(PluginSubscribeTest, TopicsSplitAtTheItemLimitOnBothLinks) {
    Sim::RedundantPair* pair = StartPair();
    ASSERT_NE(pair, nullptr);
    // Recording of the host's calls is off while the thousands of blocks are added, and on again
    // before the pass under test.
    HostDrv::SetRecording(false);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    // One block more than a topic holds: MAIN.A0 to MAIN.A4999 fill the first topic with 5000
    // items and MAIN.A5000 starts the second.
    for (int i = 0; i < 5001; ++i) {
        AddBlock(device, "MAIN.A" + std::to_string(i));
    }
    HostDrv::SetRecording(true);
    Plugin().OnDeviceTimer(device);
    // Each link of the pair makes its own subscriptions, so both members must have received the
    // same split.
    for (Sim::Server* sim : {&pair->First(), &pair->Second()}) {
        const auto first = SubscriptionsOf(*sim, "MAIN.A0");
        const auto second = SubscriptionsOf(*sim, "MAIN.A5000");
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(first[0].objectRef.size(), 5000u);
        EXPECT_EQ(second[0].objectRef.size(), 1u);
    }
}

TEST_F(PluginSubscribeTest, TopicMadeAfterTheFirstPassIsSubscribed30SecondsAfterItsCreation) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1", "PLCProductNumber=Q9");
    AddBlock(device, "MAIN.BIG1", "3", 63000);
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(SubscriptionsOf(*sim, "MAIN.BIG1").size(), 1u);
    // With its samples delivered the first topic does not count as silent; a link connected again
    // for silence during the 30 s below would subscribe MAIN.BIG1 a second time.
    DeliverFirstSamples("127.0.0.1");
    AddBlock(device, "MAIN.SMALL", "3", 4);     // joins the subscribed topic, which is not subscribed again
    AddBlock(device, "MAIN.BIG2", "3", 63000);  // the data size limit starts a new topic
    // The first topic holds 63000 + 4 = 63004 bytes in 2 blocks; another 63000 would make 126004,
    // over the limit of 126000.
    EXPECT_EQ(LogsWith("The subscrib datasize will exceed 126000 bytes. dataSize[63004] subScribCount[2]").size(), 1u);
    Pass(device, 29);
    EXPECT_TRUE(SubscriptionsOf(*sim, "MAIN.BIG2").empty());
    EXPECT_EQ(SubscriptionsOf(*sim, "MAIN.BIG1").size(), 1u);
    Pass(device, 1);
    EXPECT_EQ(SubscriptionsOf(*sim, "MAIN.BIG2").size(), 1u);
    // The request for the first topic went out before MAIN.SMALL joined it, so the name appears in
    // no request.
    EXPECT_TRUE(SubscriptionsOf(*sim, "MAIN.SMALL").empty());
}

TEST_F(PluginSubscribeTest, ChangedVariablesSubscribeEveryTopicOfTheLinkAgainAtOnce) {
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    AddBlock(device, "MAIN.BIG1", "3", 63000);
    DrvBlockHandle refused = AddBlock(device, "MAIN.BIG2", "3", 63000);  // a second topic
    Sim::ScriptedAnswer tooMany;
    tooMany.requestType = Sim::kSubscribeRequest;
    // Passes the library's two subscriptions and the one for MAIN.BIG1; the fourth request, for
    // MAIN.BIG2, is refused.
    tooMany.skip = kConnectSubscriptions + 1;
    tooMany.result = ControllerCode(8, 101);
    tooMany.types = std::vector<std::string>{};
    sim->Script(tooMany);
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(BlockStatus(refused), 9);
    // The refused topic is not listed, so the notice below can name just the topic of MAIN.BIG1,
    // and yet both topics must be subscribed again.
    ASSERT_EQ(TopicsOf("127.0.0.1").size(), 1u);

    ASSERT_TRUE(NotifyChangedTopic(SessionOf("127.0.0.1"), TopicsOf("127.0.0.1")[0]));
    Pass(device);
    // One request from the first pass and one after the notice. No 30 s have gone by, so the
    // notice is what caused the second.
    EXPECT_EQ(SubscriptionsOf(*sim, "MAIN.BIG1").size(), 2u);
    EXPECT_EQ(SubscriptionsOf(*sim, "MAIN.BIG2").size(), 2u) << "the refused topic is tried again at once";
    // The refused topic was not subscribed at the controller, so there is nothing to end for it.
    EXPECT_EQ(Requests(*sim, Sim::kUnsubscribeRequest).size(), 1u) << "the subscribed topic is ended first";
}

// A block whose address names no variable is refused as it is added; the blocks beside it are subscribed without it
// and receive their values.
TEST_F(PluginSubscribeTest, BlockWithoutAVariableIsRefusedAloneWhenAdded) {
    UseDds();
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    SetValue(*sim, "MAIN.FIRST", {"int32_t", {1, 2, 3, 4}});
    SetValue(*sim, "MAIN.LAST", {"int32_t", {5, 6, 7, 8}});
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle first = AddBlock(device, "plc:MAIN.FIRST");
    std::vector<DrvBlockHandle> refused;
    // Nothing is left of these addresses as a name once the "plc:" prefix and the part from "#" on
    // are taken away.
    for (const char* address : {"", "#3", "plc:#3"}) {
        SCOPED_TRACE(address);
        // Added through the host directly, so that the test can make the plug-in's call itself and
        // see its -1.
        DrvBlockHandle block = HostDrv::AddBlock(device, {std::string("r") + address, address, "3", 4, 4});
        EXPECT_EQ(Plugin().OnDataBlockAdd(device, block), -1);
        EXPECT_EQ(BlockStatus(block), 9);
        EXPECT_EQ(
            LogsWith("Block[r" + std::string(address) + "] address[" + address + "] names no variable, refused", 16)
                .size(),
            1u);
        refused.push_back(block);
    }
    // Added after the refused blocks, to show that they do not hold up or displace a later one.
    DrvBlockHandle last = AddBlock(device, "plc:MAIN.LAST");
    Plugin().OnDeviceTimer(device);
    ASSERT_EQ(TopicsOf("127.0.0.1").size(), 1u);
    const auto subscriptions = SubscriptionsOf(*sim, "MAIN.FIRST");
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0].objectRef.size(), 2u) << "the refused blocks are not subscribed";
    // The two values differ, so a sample given to the wrong block, for instance because a refused
    // one had kept a place in the order, would be noticed.
    EXPECT_TRUE(WaitForData(first, {1, 2, 3, 4}));
    EXPECT_TRUE(WaitForData(last, {5, 6, 7, 8}));
    // Neither the subscription nor the arriving values may overwrite the refusal's status.
    for (DrvBlockHandle block : refused) {
        EXPECT_EQ(BlockStatus(block), 9);
    }
}

// Nothing serves the controller's DDS port, so the link's subscription gets no sample: 10 s after it was made (counted
// while the controller's CPU runs, as a stopped one sends none) the link is connected again and subscribes anew, and
// again every 10 s while the silence lasts.
TEST_F(PluginSubscribeTest, SubscriptionWithoutSamplesIsMadeAgainWhileTheSilenceLasts) {
    UseDds();
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    SetValue(*sim, "MAIN.V", {"int32_t", {5, 0, 0, 0}});
    Sim::StoreExecutionState(sim->Model(), false);
    std::uint16_t ddsPort = 0;
    // Listening for a moment lets the system choose a free port, which is reported in ddsPort.
    const int taken = Varnix::Testing::ListenOnLoopback(16, ddsPort);
    ASSERT_GE(taken, 0);
    ::close(taken);  // a port of this machine's that nothing serves
    TrustController(sim->Fingerprint(), sim->Port(), ddsPort);
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    const auto subscriptions = [&] { return SubscriptionsOf(*sim, "MAIN.V").size(); };
    ASSERT_EQ(subscriptions(), 1u);
    // Three times the 10 s limit, but with the CPU stopped none of it counts as silence.
    Pass(device, 30);
    EXPECT_EQ(subscriptions(), 1u) << "not while the CPU is stopped";

    Sim::StoreExecutionState(sim->Model(), true);
    // The open session learns of the run from this notice; the stored state is what the session
    // made by the later connect reads. Both are needed for the count to start and to go on after
    // it.
    ASSERT_TRUE(NotifyExecutionState(SessionOf("127.0.0.1"), true));
    // 1 s and 8 s make 9 s since the notice; the next second reaches the 10 s.
    Pass(device, 1);
    Pass(device, 8);
    EXPECT_EQ(subscriptions(), 1u) << "not within 10 s of the CPU's run";
    Pass(device, 1);
    EXPECT_EQ(sim->AcceptedConnections(), 2) << "connected again";
    EXPECT_EQ(subscriptions(), 2u) << "and subscribed anew";
    // The count starts over with the new subscription: 9 s change nothing, and the tenth makes the
    // third request.
    Pass(device, 9);
    EXPECT_EQ(subscriptions(), 2u);
    Pass(device, 1);
    EXPECT_EQ(subscriptions(), 3u) << "again while the silence lasts";
}

// A link whose subscription gets its values is never connected again for silence, however long the plug-in runs.
TEST_F(PluginSubscribeTest, SubscriptionWhoseValuesComeIsLeftAlone) {
    UseDds();
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    SetValue(*sim, "MAIN.V", {"int32_t", {5, 0, 0, 0}});
    DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
    DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    Pass(device, 1);
    ASSERT_TRUE(WaitForData(block, {5, 0, 0, 0}));
    // The counts are taken once the value has arrived, so whatever the connect itself needed is
    // not mistaken for a repeat.
    const int connections = sim->AcceptedConnections();
    const std::size_t made = SubscriptionsOf(*sim, "MAIN.V").size();
    // 30 s in all, enough for three reconnects if the link were taken for silent.
    for (int round = 0; round < 3; ++round) {
        Pass(device, 10);
    }
    EXPECT_EQ(sim->AcceptedConnections(), connections);
    EXPECT_EQ(SubscriptionsOf(*sim, "MAIN.V").size(), made);
}

}  // namespace
}  // namespace MardelTesting
