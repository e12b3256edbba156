// Values that a subscription delivered before the device could take them: those of the member of a pair that stands
// by, and those that came while the subscription was still being made. The controllers send only what changes, so no
// sample follows: the blocks take the held values once the device can, the member's in the timer pass in which it
// takes charge.
#include <algorithm>
#include <atomic>
#include <memory>

#include "ControllerNotices.h"
#include "LoadedPlugin.h"
#include "OverlapCheckedSession.h"
#include "PluginFixture.h"
#include "controller_sim/ControllerStates.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace Varnix::PF::External;

constexpr std::chrono::seconds kLossNoticed{20};
const Bytes kFirstValue = {1, 0, 0, 0};
const Bytes kSecondValue = {2, 0, 0, 0};

// The log line of the session's notice recorded for the next timer pass.
std::string Recorded(const std::string& session, const std::string& notice) {
    return "session[" + session + "] SubChangeEvent topic[" + notice + "]";
}

// Whether the host took a value into the block since the calls were last cleared, with no status other than good
// shown after it.
bool ShownWithAValue(DrvBlockHandle block) {
    const auto calls = HostDrv::Calls();
    const auto last = std::find_if(calls.rbegin(), calls.rend(), [&](const HostDrv::HostCall& call) {
        return call.block == block && call.function == "Drv_UpdateBlockData";
    });
    return last != calls.rend() && std::none_of(calls.rbegin(), last, [&](const HostDrv::HostCall& call) {
               return call.block == block && call.function == "Drv_UpdateBlockStatus" && call.value != 0;
           });
}

// The members of the pair swap their roles: the second one takes charge and tells its sessions so.
void SecondTakesCharge(Sim::RedundantPair& pair) {
    Sim::StoreRedundancyRole(pair.First().Model(), Sim::RedundancyRole::Backup, 0);
    Sim::StoreRedundancyRole(pair.Second().Model(), Sim::RedundancyRole::Active, 1);
}

enum class TakeOver {
    MemberInChargeStops,  // its link is lost and shows the blocks pending, and the other member tells it took over
    Switchover,           // the members swap their roles; both links stay connected
};

struct TakeOverCase {
    const char* name;
    TakeOver road;
};

void PrintTo(const TakeOverCase& takeOver, std::ostream* out) { *out << takeOver.name; }

const TakeOverCase kTakeOverCases[] = {
    {"MemberInChargeStops", TakeOver::MemberInChargeStops},
    {"Switchover", TakeOver::Switchover},
};

class TakingCharge : public PluginTest, public ::testing::WithParamInterface<TakeOverCase> {
protected:
    TestHook::ScopedTiming mTiming{Loaded().library, QuickLossNotice()};
};

TEST_P(TakingCharge, BlocksTakeThePresentValuesOfTheMemberInThePassItTakesCharge) {
    UseDds(std::chrono::milliseconds(0));  // what changes, and nothing else
    Sim::RedundantPair* pair = StartPair();
    ASSERT_NE(pair, nullptr);
    SetValue(pair->First(), "MAIN.V", {"int32_t", kFirstValue});
    SetValue(pair->Second(), "MAIN.V", {"int32_t", kSecondValue});
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    Pass(device);
    ASSERT_TRUE(WaitForData(block, kFirstValue)) << "the first member is in charge";
    const std::string mainSession = SessionOf(Sim::RedundantPair::kFirstAddress);
    const std::string standbySession = SessionOf(Sim::RedundantPair::kSecondAddress);
    const std::vector<std::string> standbyTopics = TopicsOf(Sim::RedundantPair::kSecondAddress);
    ASSERT_EQ(standbyTopics.size(), 1u);
    ASSERT_TRUE(WaitForLog("TopicId:" + standbyTopics[0] + " ")) << "the first image of the member that stands by";

    switch (GetParam().road) {
        case TakeOver::MemberInChargeStops:
            pair->Stop(0);
            ASSERT_TRUE(WaitForLog("UpdateMapConnectCB [emplace] session[" + mainSession + "] connectState [10]",
                                   kLossNoticed));
            break;
        case TakeOver::Switchover:
            SecondTakesCharge(*pair);
            break;
    }
    ASSERT_TRUE(WaitForLog(Recorded(standbySession, "Active")));
    HostDrv::ClearCalls();
    Pass(device);
    EXPECT_EQ(HostDrv::Block(block)->data, kSecondValue) << "the block holds the value of the member in charge";
    EXPECT_TRUE(ShownWithAValue(block)) << "and leaves whatever status the pass showed";
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x05", 8), 0);
    EXPECT_EQ(Requests(pair->Second(), Sim::kSetAttributesRequest).size(), 1u) << "writes go to that member";
}

INSTANTIATE_TEST_SUITE_P(Roads, TakingCharge, ::testing::ValuesIn(kTakeOverCases),
                         [](const ::testing::TestParamInfo<TakeOverCase>& info) { return info.param.name; });

// A session whose Subscribe returns only once the new subscription's first sample has been through the plug-in's
// data callback (or a time-out passed), as the library allows: while a Subscribe runs, the subscription it makes
// reports to the callback it was given.
class FirstSampleBeforeSubscribeReturns : public OverlapCheckedSession {
public:
    static ISessionExternal* Make() { return new FirstSampleBeforeSubscribeReturns(); }

    std::int64_t Subscribe(SubscribeInfo& info, DataCallback onData) override {
        const auto through = std::make_shared<std::atomic<bool>>(false);
        const std::int64_t result = OverlapCheckedSession::Subscribe(
            info,
            [through, onData = std::move(onData)](const std::string& topic, const std::vector<AttributeInfo>& values) {
                onData(topic, values);
                through->store(true);
            });
        if (result > 0) {
            Varnix::Testing::WaitUntil([&] { return through->load(); }, kWait);
        }
        return result;
    }
};

using EarlySample = PluginTest;

// A single controller and a pair: the first image of each subscription reaches the plug-in before the topic has the
// subscription's id. The block takes it once the topic has the id; the member that stands by keeps its own for the
// pass in which it takes charge.
TEST_F(EarlySample, ComesBeforeTheTopicHasItsIdAndReachesTheBlock) {
    UseDds(std::chrono::milliseconds(0));
    Loaded().setSessionMaker(&FirstSampleBeforeSubscribeReturns::Make);
    Sim::RedundantPair* pair = StartPair();
    ASSERT_NE(pair, nullptr);
    SetValue(pair->First(), "MAIN.V", {"int32_t", kFirstValue});
    SetValue(pair->First(), "MAIN.W", {"int32_t", kFirstValue});
    SetValue(pair->Second(), "MAIN.V", {"int32_t", kSecondValue});
    const DrvDeviceHandle single = AddDevice("ip=127.0.0.1");
    const DrvBlockHandle singleBlock = AddBlock(single, "MAIN.W");
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(single);
    Plugin().OnDeviceTimer(device);
    EXPECT_EQ(HostDrv::Block(singleBlock)->data, kFirstValue) << "a single controller's value";
    EXPECT_EQ(HostDrv::Block(block)->data, kFirstValue) << "the value of the member in charge";

    const std::string standbySession = SessionOf(Sim::RedundantPair::kSecondAddress);
    SecondTakesCharge(*pair);
    ASSERT_TRUE(WaitForLog(Recorded(standbySession, "Active")));
    Pass(device);
    EXPECT_EQ(HostDrv::Block(block)->data, kSecondValue) << "the value of the member that took charge";
}

}  // namespace
}  // namespace MardelTesting
