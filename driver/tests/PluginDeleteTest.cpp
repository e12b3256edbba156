// The host deletes a device while its calls are under way: a timer pass that waits for the controller in a
// subscribe, in a re-subscription or in an exchange of the connect sequence, a reconnect after the link was lost,
// and host threads writing without pause. The delete ends what waits for the controller and frees the device only
// after the calls already inside have returned: it returns at once, and the same device can be added again. Samples
// that come while a device goes find it.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ControllerNotices.h"
#include "LoadedPlugin.h"
#include "OverlapCheckedSession.h"
#include "PluginFixture.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {
namespace {

namespace Hook = Varnix::PF::External::TestHook;
using Varnix::Testing::WaitUntil;

constexpr std::chrono::seconds kDeleteLimit{2};
constexpr const char* kAddress = "MAIN.V";
constexpr const char* kSubscribed = "Subscribe [[[Topic";
constexpr const char* kWritten = "SetAttribute Success";

class PluginDeleteTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        mSim = StartController();
        ASSERT_NE(mSim, nullptr);
        Loaded().setSessionMaker(&OverlapCheckedSession::Make);
        mOverlapsBefore = OverlapCheckedSession::Overlaps();
    }

    void TearDown() override {
        EXPECT_EQ(OverlapCheckedSession::Overlaps(), mOverlapsBefore) << "calls of a link's session overlapped";
        PluginTest::TearDown();
    }

    // The requests of `type` (and `signal`, when given) the controller has received.
    std::size_t Received(std::uint32_t type, std::optional<std::uint32_t> signal) const {
        std::size_t count = 0;
        for (const auto& request : Requests(*mSim, type)) {
            count += !signal || request.request.signalType == *signal ? 1 : 0;
        }
        return count;
    }

    // The deleted device added again as the host adds it, with its block: it connects and subscribes at its first
    // timer pass.
    void AddAgainAndCheck(DrvDeviceHandle device, DrvBlockHandle block) {
        mSim->ClearScripts();
        const std::size_t subscribed = LogsWith(kSubscribed).size();
        ASSERT_EQ(Plugin().OnDeviceAdd(device), 0);
        ASSERT_EQ(Plugin().OnDataBlockAdd(device, block), 0);
        Plugin().OnDeviceTimer(device);
        EXPECT_EQ(DeviceStatus(device), 1);
        EXPECT_EQ(LogsWith(kSubscribed).size(), subscribed + 1) << "the device added again subscribes its block";
    }

    Hook::ScopedTiming mTiming{Loaded().library, QuickLossNotice()};
    Sim::Server* mSim = nullptr;
    int mOverlapsBefore = 0;
};

Sim::ScriptedAnswer Silent(std::uint32_t type, std::optional<std::uint32_t> signal, int skip) {
    Sim::ScriptedAnswer answer;
    answer.requestType = type;
    answer.signalType = signal;
    answer.skip = skip;
    answer.silent = true;
    return answer;
}

// The calls under way when the host deletes the device: a timer pass that waits for an answer the controller never
// sends, or eight host threads writing without pause to a controller that answers.
TEST_F(PluginDeleteTest, ADeleteEndsWhatWaitsForTheControllerAndWaitsForTheCallsUnderWay) {
    constexpr int kWriters = 8;
    enum class UnderWay { FirstPass, ReSubscription, Reconnect, ReconnectOnAnInactiveHost, Writes };
    const struct {
        const char* name;
        UnderWay underWay;
        std::uint32_t type;  // the request left unanswered; for writes, the requests answered before the delete
        std::optional<std::uint32_t> signal;
        int skip;  // requests of that kind answered before it
    } cases[] = {
        {"session, first step", UnderWay::FirstPass, Sim::kSessionRequest, Sim::kSignalFirstStep, 0},
        {"session, second step", UnderWay::FirstPass, Sim::kSessionRequest, Sim::kSignalSecondStep, 0},
        {"log-in challenge", UnderWay::FirstPass, Sim::kAccessRequest, Sim::kSignalDefault, 0},
        {"log-in answer", UnderWay::FirstPass, Sim::kAccessRequest, Sim::kSignalSecondStep, 0},
        {"changed topics' subscribe", UnderWay::FirstPass, Sim::kSubscribeRequest, std::nullopt, 0},
        {"execution state's subscribe", UnderWay::FirstPass, Sim::kSubscribeRequest, std::nullopt, 1},
        {"execution state's read", UnderWay::FirstPass, Sim::kGetAttributesRequest, std::nullopt, 0},
        {"topic's subscribe", UnderWay::FirstPass, Sim::kSubscribeRequest, std::nullopt, 2},
        {"re-subscription", UnderWay::ReSubscription, Sim::kSubscribeRequest, std::nullopt, 0},
        {"reconnect after a lost link", UnderWay::Reconnect, Sim::kSessionRequest, Sim::kSignalFirstStep, 0},
        {"reconnect, then the host is no longer active", UnderWay::ReconnectOnAnInactiveHost, Sim::kSessionRequest,
         Sim::kSignalFirstStep, 0},
        {"writes, soon", UnderWay::Writes, Sim::kSetAttributesRequest, std::nullopt, 1},
        {"writes, later", UnderWay::Writes, Sim::kSetAttributesRequest, std::nullopt, 20},
        {"writes, much later", UnderWay::Writes, Sim::kSetAttributesRequest, std::nullopt, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostDrv::TakeLogLines();
        DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
        DrvBlockHandle block = AddBlock(device, kAddress);
        const bool reconnects = c.underWay == UnderWay::Reconnect || c.underWay == UnderWay::ReconnectOnAnInactiveHost;
        if (c.underWay != UnderWay::FirstPass) {
            if (c.underWay == UnderWay::ReSubscription) {
                // The first subscribe of the topic is refused, so that a pass 30 s later subscribes it again.
                Sim::ScriptedAnswer refused;
                refused.requestType = Sim::kSubscribeRequest;
                refused.skip = 2;
                refused.result = Sim::ResultCodes::Error(Sim::ResultCodes::kAttributeNameError);
                mSim->Script(refused);
            }
            Plugin().OnDeviceTimer(device);
            ASSERT_EQ(DeviceStatus(device), 1);
        }
        if (reconnects) {
            const std::string session = SessionOf("127.0.0.1");
            mSim->CloseConnections();
            ASSERT_TRUE(WaitForLog("session[" + session + "] connectState [10]"));
        }
        const std::size_t before = Received(c.type, c.signal);
        std::atomic<bool> going{true};
        std::atomic<int> unknown{0};
        std::vector<std::thread> callers;
        if (c.underWay == UnderWay::Writes) {
            for (int w = 0; w < kWriters; ++w) {
                callers.emplace_back([&] {
                    while (going.load()) {
                        unknown += Plugin().OnWriteCmd(device, block, 0, 0, "\x2a", 8) == -1 ? 1 : 0;
                    }
                });
            }
        } else {
            mSim->Script(Silent(c.type, c.signal, c.skip));
            callers.emplace_back([&] {
                if (c.underWay == UnderWay::FirstPass) {
                    Plugin().OnDeviceTimer(device);
                } else {
                    Pass(device, c.underWay == UnderWay::ReSubscription ? 31 : 1);
                }
                going = false;
            });
        }
        const bool asked = WaitUntil([&] { return Received(c.type, c.signal) > before + c.skip; }, kWait);
        if (reconnects) {
            // The pass leaves the reconnect waiting beside the timer; the host learnt of the lost link at once.
            EXPECT_TRUE(WaitUntil([&] { return !going.load(); }, kWait));
            EXPECT_EQ(DeviceStatus(device), 0) << "a lost link shows while the reconnect waits";
        }
        if (c.underWay == UnderWay::ReconnectOnAnInactiveHost) {
            HostDrv::SetActiveHost(false);
            EXPECT_TRUE(ReturnsWithin(
                kDeleteLimit, [&] { Pass(device); }, [&] { mSim->Stop(); }))
                << "the pass ends the reconnect";
            HostDrv::SetActiveHost(true);
        }
        EXPECT_TRUE(ReturnsWithin(
            kDeleteLimit, [&] { EXPECT_EQ(Plugin().OnDeviceDelete(device), 0); }, [&] { mSim->Stop(); }))
            << "the delete waited for the controller";
        if (c.underWay == UnderWay::Writes) {
            EXPECT_TRUE(WaitUntil([&] { return unknown.load() > 0; }, kWait)) << "writes after the delete answer -1";
            going = false;
        }
        EXPECT_TRUE(WaitUntil([&] { return !going.load(); }, kWait)) << "the timer pass returns";
        if (going.load()) {
            mSim->Stop();
        }
        for (auto& caller : callers) {
            caller.join();
        }
        ASSERT_TRUE(asked) << "the calls never reached the request";
        EXPECT_EQ(DeviceStatus(device), 0);
        EXPECT_EQ(Plugin().OnDeviceTimer(device), 0) << "a pass after the delete finds no device";
        EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x2a", 8), -1) << "nor does a write";
        AddAgainAndCheck(device, block);
        const std::size_t written = LogsWith(kWritten).size();
        EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x2a", 8), 0);
        EXPECT_EQ(LogsWith(kWritten).size(), written + 1) << "the device added again writes";
        DeleteDevice(device);
    }
}

// A session that, as the plug-in disconnects it, first has the library hand the plug-in a sample of each of its
// subscriptions, as the DDS engine's thread may until the disconnect has returned.
class SampleAsItDisconnects : public OverlapCheckedSession {
public:
    static Varnix::PF::External::ISessionExternal* Make() { return new SampleAsItDisconnects(); }
    static inline const std::vector<std::uint8_t> kValue = {9, 0, 0, 0};
    static inline std::atomic<int> samples{0};

    std::int64_t Subscribe(Varnix::PF::External::SubscribeInfo& info,
                           Varnix::PF::External::DataCallback onData) override {
        const std::int64_t result = OverlapCheckedSession::Subscribe(info, std::move(onData));
        if (result > 0) {
            std::lock_guard lock(m_mutex);
            m_topics.push_back(info.TopicId);
        }
        return result;
    }

    std::int64_t DisConnect() override {
        std::vector<std::string> topics;
        {
            std::lock_guard lock(m_mutex);
            topics.swap(m_topics);
        }
        for (const std::string& topic : topics) {
            DeliverValues(topic, {{"int32_t", kValue}});
            ++samples;
        }
        return OverlapCheckedSession::DisConnect();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_topics;
};

// The host ends a device while its subscriptions still deliver: it deletes it, unloads the plug-in, or adds it again
// in its place. Its links close while the device is still found, so the samples reach its block and none is taken for
// a sample of a device the plug-in does not know.
TEST_F(PluginDeleteTest, SamplesThatComeWhileADeviceGoesFindItAndLogNoError) {
    enum class End { Deleted, Unloaded, AddedAgain };
    const struct {
        const char* name;
        End end;
    } cases[] = {{"deleted", End::Deleted}, {"unloaded", End::Unloaded}, {"added again", End::AddedAgain}};
    Loaded().setSessionMaker(&SampleAsItDisconnects::Make);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostDrv::TakeLogLines();
        const DrvDeviceHandle device = AddDevice("ip=127.0.0.1");
        const DrvBlockHandle block = AddBlock(device, kAddress);
        Plugin().OnDeviceTimer(device);
        ASSERT_EQ(LogsWith(kSubscribed).size(), 1u);
        const int samples = SampleAsItDisconnects::samples.load();
        switch (c.end) {
            case End::Deleted:
                EXPECT_EQ(Plugin().OnDeviceDelete(device), 0);
                break;
            case End::Unloaded:
                EXPECT_EQ(Plugin().UnInitialize(), 0);
                break;
            case End::AddedAgain:
                EXPECT_EQ(Plugin().OnDeviceAdd(device), 0);
                break;
        }
        EXPECT_GT(SampleAsItDisconnects::samples.load(), samples) << "a sample came while the device went";
        EXPECT_EQ(HostDrv::Block(block)->data, SampleAsItDisconnects::kValue) << "and reached its block";
        for (const HostDrv::LogLine& line : LogsWith("", 16)) {
            ADD_FAILURE() << line.function << ": " << line.text;
        }
        DeleteDevice(device);
    }
}

}  // namespace
}  // namespace MardelTesting
