// A reader or writer is made on its participant's retirement thread, in the participant's turn, and its caller waits
// for it no longer than its deadline. A making whose caller gave up while it waited for the turn makes nothing when it
// gets the turn: the topic the caller deletes afterwards is the engine's to delete at once, and is not kept for a
// reader or writer made late on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "FastDdsEntities.h"
#include "LoopbackPeers.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using Varnix::Testing::WaitUntil;

constexpr auto kDeadline = 300ms;
// What a call may take beyond its deadline on a loaded machine.
constexpr auto kLate = 3s;

TEST(AbandonedMaking, MakesNothingWhenItsCallerGaveUpWhileItWaitedForTheTurn) {
    Overdue heard;
    Pair pair("Abandoned", &heard);
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    auto* participant = dynamic_cast<fast::Participant*>(pair.readers.participant);
    ASSERT_NE(participant, nullptr);
    // The engine is held inside a matching walk: a reader or writer whose making begins stays inside it.
    HeldMatching held;
    ISubscriber* heldSubscriber = participant->CreateSubscriber({{{"North"}}});
    ASSERT_TRUE(Hold(held, pair, heldSubscriber, pair.writers.participant->CreatePublisher({{{"North"}}})));
    struct Making {
        std::string name;
        std::function<bool(Subscription&, IPublisher*)> make;  // true when made
    };
    const Making makings[] = {
        {"AbandonedReader",
         [](Subscription& subscription, IPublisher*) {
             subscription.MakeReader(nullptr);
             return subscription.reader != nullptr;
         }},
        {"AbandonedWriter",
         [](Subscription& subscription, IPublisher* publisher) {
             return publisher->CreateDataWriter(subscription.topic, Reliable<DataWriterQos>()) != nullptr;
         }},
    };
    for (const Making& making : makings) {
        SCOPED_TRACE(making.name);
        const std::size_t heardBefore = heard.engine.Calls().size();
        Subscription given(making.name);
        ASSERT_EQ(given.Prepare(participant), 0);
        IPublisher* publisher = participant->CreatePublisher({{{"North"}}});
        ASSERT_NE(publisher, nullptr);
        std::atomic<bool> returned{false};
        std::atomic<bool> made{true};
        std::thread caller;
        {
            Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), kDeadline);
            // Another call has the participant's turn past the making's deadline: the making waits for it, and its
            // caller gives up.
            const fast::EngineTurns::Turn turn(participant->Turns());
            caller = std::thread([&] {
                made = making.make(given, publisher);
                returned = true;
            });
            EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, kDeadline + kLate))
                << "the making waited past its deadline";
        }
        if (!returned.load()) {
            held.LetGo();
        }
        caller.join();
        EXPECT_FALSE(made.load());
        EXPECT_EQ(heard.engine.Calls().size(), heardBefore + 1);
        // Once the turn is free, the caller deletes the topic; nothing holds it any more, so the engine deletes it at
        // once, and a topic of its name and other QoS is made at once.
        EXPECT_EQ(participant->DeleteTopic(given.topic), 0);
        TopicQos otherwise;
        otherwise.history.depth = 3;
        EXPECT_NE(participant->CreateTopic(given.name, given.type.GetTypeName(), otherwise), nullptr);
        EXPECT_EQ(heard.engine.Calls().size(), heardBefore + 1) << "no later call waited for the engine";
    }
    held.LetGo();
    EXPECT_EQ(heldSubscriber->DeleteDataReader(held.reader), 0) << "the held reader hears nothing once it has gone";
}

}  // namespace
}  // namespace Varnix::dds
