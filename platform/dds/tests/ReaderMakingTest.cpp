// A reader's making runs on its participant's retirement thread, in the participant's turn, and its caller waits for
// it no longer than its deadline. A making whose caller gave up while it waited for the turn makes nothing when it
// gets the turn: the topic the caller deletes afterwards is the engine's to delete at once, and is not kept for a
// reader made late.
#include <gtest/gtest.h>

#include <chrono>

#include "FastDdsEntities.h"
#include "LoopbackPeers.h"
#include "testsupport/ScopedSetting.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;

TEST(ReaderMaking, MakesNothingWhenItsCallerGaveUpWhileItWaitedForTheTurn) {
    Overdue heard;
    Pair pair("Abandoned", &heard);
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    auto* participant = dynamic_cast<fast::Participant*>(pair.readers.participant);
    ASSERT_NE(participant, nullptr);
    Subscription given("AbandonedGiven");
    ASSERT_EQ(given.Prepare(participant), 0);
    // The engine is held inside a matching walk: a reader made from now on stays inside its making.
    HeldMatching held;
    ASSERT_TRUE(Hold(held, pair, participant->CreateSubscriber({{{"North"}}}),
                     pair.writers.participant->CreatePublisher({{{"North"}}})));
    {
        Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), 300ms);
        // Another call has the participant's turn past the making's deadline: the making waits for it, and its caller
        // gives up.
        const fast::EngineTurns::Turn turn(participant->Turns());
        given.MakeReader(nullptr);
        ASSERT_EQ(given.reader, nullptr);
        ASSERT_EQ(heard.engine.Calls().size(), 1u);
    }
    // Once the turn is free, the caller deletes the topic; nothing holds it any more, so the engine deletes it at
    // once, and a topic of its name and other QoS is made at once.
    EXPECT_EQ(participant->DeleteTopic(given.topic), 0);
    TopicQos otherwise;
    otherwise.history.depth = 3;
    EXPECT_NE(participant->CreateTopic(given.name, given.type.GetTypeName(), otherwise), nullptr);
    EXPECT_EQ(heard.engine.Calls().size(), 1u) << "no later call waited for the engine";
}

}  // namespace
}  // namespace Varnix::dds
