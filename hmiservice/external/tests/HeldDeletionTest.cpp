// The DDS engine holds the deletion of a participant, and with it the making of every other participant of the
// process, as it does while a peer reads nothing. Meanwhile a session connects to a controller whose DDS side has no
// participant yet, and a session of another controller unsubscribes and subscribes: each call returns within its
// bound, the Connect with a failure whose reason the log gives, the others as they would anyway. Once the engine lets
// go, the controller is connected again.
#include "ExternalFixture.h"
#include "zvdds/DomainParticipantFactory.h"
#include "HeldParticipantDeletion.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedSetting.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr auto kCreationWait = 2s;
// What the TLS connect, the login and the replies of a Connect take on a loaded machine, besides the making's wait.
constexpr auto kConnectSteps = 5s;

class HeldDeletion : public ExternalSessionTest {
protected:
    Varnix::Testing::ScopedSetting<dds::EngineWait> creationWait{dds::ParticipantCreationWaitSetting(), kCreationWait};
};

TEST_F(HeldDeletion, OtherControllersCallsKeepTheirBoundsAndAConnectThatNeedsAParticipantFailsWithItsReason) {
    Varnix::Testing::LogCapture logs;
    logs.Configure(1, ::PF::Utils::LOG::kLevelWarn);
    const Varnix::Testing::TempDir folder;
    const Identity identity = SharedIdentity(folder);  // one pin trusts the three of them
    std::unique_ptr<Sim::Server> held = StartController({}, 200ms, identity);
    std::unique_ptr<Sim::Server> reached = StartController({}, 200ms, identity);
    std::unique_ptr<Sim::Server> working = StartController({}, 200ms, identity);
    ASSERT_TRUE(held && reached && working);
    // The sessions of the working controller, connected and subscribed before the engine holds.
    ConnectInfo info = Info();
    SessionPtr unsubscribing = NewSession(*working);
    ASSERT_GT(unsubscribing->Connect(info, {}, Option()), 0);
    DataLog values;
    SubscribeInfo subscription = OneVariable("Prog::A");
    ASSERT_GT(unsubscribing->Subscribe(subscription, values.Callback()), 0);

    dds::Testing::HeldParticipantDeletion deletion;
    ASSERT_TRUE(deletion.Hold(held->Dds()->Port()));
    SessionPtr connecting = NewSession(*reached);
    std::int64_t connected = 0;
    RunBounded("Connect to a controller whose DDS side needs a participant",
               [&] { connected = connecting->Connect(info, {}, Option()); });
    EXPECT_LT(connected, 0);
    EXPECT_NE(logs.Take().find("making the participant failed"), std::string::npos);
    RunBounded("UnSubscribe of another controller's session",
               [&] { EXPECT_GT(unsubscribing->UnSubscribe(subscription.TopicId), 0); });
    SubscribeInfo again = OneVariable("Prog::B");
    RunBounded("Subscribe of another controller's session",
               [&] { EXPECT_GT(unsubscribing->Subscribe(again, values.Callback()), 0); });

    deletion.LetGo();
    EXPECT_TRUE(dds::DomainParticipantFactory::AwaitParticipantDeletions(10s)) << "the late making ends";
    RunBounded("Connect once the engine let go", [&] { EXPECT_GT(connecting->Connect(info, {}, Option()), 0); });
    RunBounded("DisConnects", [&] {
        connecting->DisConnect();
        unsubscribing->DisConnect();
    });
    static_assert(kCreationWait + kConnectSteps < kHung, "the bound of a Connect lies within what RunBounded waits");
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
