// The engine's calls on one participant go one at a time, whatever thread makes them. Sessions' subscriptions end
// (their types unregistered) and begin while readers of the participant are retired, beside each other and while the
// engine holds a retirement up (a reader's listener keeps the engine inside a matching walk, as a peer that reads
// nothing would keep it inside a send). No call waits past its deadline, and what a call could not do then is done
// once the engine lets go. Under the sanitizers: the engine's walk of the reader tables in unregister_type never meets
// a reader made or deleted beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "LoopbackPeers.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using Varnix::Testing::WaitUntil;

constexpr int kSessions = 4;
constexpr auto kDeadline = 200ms;
// What a call may take beyond its deadline on a loaded machine.
constexpr auto kLate = 3s;

std::string SessionTopic(int session) { return "Turns" + std::to_string(session); }

// The pair's writers of the sessions' topics, so that the readers match and their retirement unmatches them.
class Writers {
public:
    explicit Writers(Pair& pair) : m_participant(pair.writers.participant) {
        m_publisher = m_participant->CreatePublisher({{{"North"}}});
    }
    bool Write(const std::string& topicName) {
        TypeSupport& type = m_types.emplace_back(new RawBytesType(topicName + "Blob"));
        return type.RegisterType(m_participant) == 0 &&
               m_publisher->CreateDataWriter(m_participant->CreateTopic(topicName, type.GetTypeName(), {}),
                                             Reliable<DataWriterQos>()) != nullptr;
    }
    IPublisher* Publisher() const { return m_publisher; }

private:
    IDomainParticipant* m_participant;
    IPublisher* m_publisher = nullptr;
    std::vector<TypeSupport> m_types;
};

// Runs `act` on a thread of its own for each of `count` sessions at once; true when every one returned within
// `limit` (the threads are joined in any case).
bool AllReturnWithin(int count, const std::function<void(int)>& act, std::chrono::milliseconds limit) {
    std::atomic<int> returned{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            act(i);
            ++returned;
        });
    }
    const bool inTime = WaitUntil([&] { return returned.load() == count; }, limit);
    for (std::thread& thread : threads) {
        thread.join();
    }
    return inTime;
}

TEST(EngineTurns, SubscriptionsEndAndBeginWithinTheirDeadlineWhileTheEngineHoldsAReadersRetirement) {
    Overdue heard;
    Pair pair("Turns", &heard);
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    Writers writers(pair);
    Matches matches;
    std::vector<std::unique_ptr<Subscription>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        ASSERT_TRUE(writers.Write(SessionTopic(i)));
        Subscription& session = *sessions.emplace_back(std::make_unique<Subscription>(SessionTopic(i)));
        ASSERT_EQ(session.Prepare(pair.readers.participant), 0);
        session.MakeReader(&matches);
        ASSERT_NE(session.reader, nullptr);
    }
    ASSERT_TRUE(WaitUntil([&] { return matches.matched.load() == kSessions; }, 10s));
    HeldMatching held;
    ASSERT_TRUE(Hold(held, pair, pair.readers.participant->CreateSubscriber({{{"North"}}}), writers.Publisher()));

    Subscription late("TurnsLate");
    {
        Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), kDeadline);
        // The first session's reader goes into the retirement, which the engine holds inside its wait for the walk.
        EXPECT_TRUE(AllReturnWithin(
            1, [&](int) { EXPECT_EQ(sessions[0]->End(), 0); }, kDeadline + kLate));
        ASSERT_EQ(heard.calls.Calls().size(), 1u) << "the engine holds the reader's deletion";
        // The other sessions end beside each other, and a new one begins, while the engine holds the retirement.
        EXPECT_TRUE(AllReturnWithin(
            kSessions,
            [&](int i) {
                if (i == 0) {
                    EXPECT_NE(late.Prepare(pair.readers.participant), 0) << "the engine makes nothing meanwhile";
                } else {
                    EXPECT_EQ(sessions[i]->End(), 0) << SessionTopic(i);
                }
            },
            kDeadline + kLate));
    }
    EXPECT_FALSE(heard.engine.Calls().empty()) << "the listener hears of the calls the engine held up";
    held.LetGo();

    // What waited for the engine is done once it lets go: each session's type went (a type of its name and another
    // size is registered), and sessions subscribe and end again.
    for (int i = 0; i < kSessions; ++i) {
        TypeSupport other(new RawBytesType(SessionTopic(i) + "Blob", 128));
        EXPECT_TRUE(WaitUntil([&] { return other.RegisterType(pair.readers.participant) == 0; }, 10s))
            << SessionTopic(i);
        EXPECT_EQ(pair.readers.participant->UnregisterType(other.GetTypeName()), 0);
        Subscription again(SessionTopic(i));
        EXPECT_EQ(again.Prepare(pair.readers.participant), 0);
        again.MakeReader(&matches);
        EXPECT_NE(again.reader, nullptr);
        EXPECT_EQ(again.End(), 0);
    }
    ASSERT_NE(held.writer, nullptr);
}

// Publishers and writers are made and deleted within the same bound while the engine holds their participant, inside
// a reader's retirement (which has the participant's turn) or inside a matching walk alone (which holds a writer's
// making or deletion inside the engine): the call the engine holds fails or returns at its deadline, the calls after it
// at once; each deletion answers 0 and is carried out once the engine lets go, as is that of a writer made late. The
// publisher and the topic of the writers go then too.
struct Holding {
    const char* name;
    bool retirementHeld;  // else the first call is held inside the engine's matching walk
    bool deletionFirst;   // the writer's deletion is the first call, else its making
};

void PrintTo(const Holding& holding, std::ostream* out) { *out << holding.name; }

class PublishingWhileHeld : public testing::TestWithParam<Holding> {};

TEST_P(PublishingWhileHeld, CallsReturnWithinTheirDeadlineAndWhatTheyLeaveGoesOnceTheEngineLetsGo) {
    const Holding holding = GetParam();
    Overdue heard;
    Pair pair("Publishing", &heard);
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    IDomainParticipant* participant = pair.readers.participant;
    Writers writers(pair);
    ASSERT_TRUE(writers.Write("PublishingRead"));
    Matches matches;
    Subscription read("PublishingRead");
    ASSERT_EQ(read.Prepare(participant), 0);
    read.MakeReader(&matches);
    ASSERT_NE(read.reader, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return matches.matched.load() == 1; }, 10s));
    TypeSupport type(new RawBytesType("PublishingBlob"));
    ASSERT_EQ(type.RegisterType(participant), 0);
    ITopic* written = participant->CreateTopic("PublishingWritten", type.GetTypeName(), {});
    IPublisher* publisher = participant->CreatePublisher({{{"South"}}});
    IPublisher* empty = participant->CreatePublisher({{{"South"}}});
    ASSERT_NE(written, nullptr);
    ASSERT_NE(publisher, nullptr);
    ASSERT_NE(empty, nullptr);
    IDataWriter* writer = publisher->CreateDataWriter(written, {});
    ASSERT_NE(writer, nullptr);
    HeldMatching held;
    ISubscriber* heldSubscriber = participant->CreateSubscriber({{{"North"}}});
    ASSERT_TRUE(Hold(held, pair, heldSubscriber, writers.Publisher()));

    // Each call with the answer it gives while the engine holds the participant, one after another.
    std::vector<std::pair<std::string, std::function<bool()>>> calls = {
        {"CreateDataWriter", [&] { return publisher->CreateDataWriter(written, {}) == nullptr; }},
        {"DeleteDataWriter", [&] { return publisher->DeleteDataWriter(writer) == 0 && writer == nullptr; }},
        {"CreatePublisher", [&] { return participant->CreatePublisher({{{"South"}}}) == nullptr; }},
        {"DeletePublisher", [&] { return participant->DeletePublisher(empty) == 0; }},
    };
    if (holding.deletionFirst) {
        std::swap(calls[0], calls[1]);
    }
    std::atomic<std::size_t> returned{0};
    std::atomic<bool> answered[4] = {false, false, false, false};
    std::thread calling;
    {
        Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), kDeadline);
        if (holding.retirementHeld) {
            EXPECT_EQ(read.subscriber->DeleteDataReader(read.reader), 0);
            ASSERT_EQ(heard.calls.Calls().size(), 1u) << "the engine holds the reader's deletion";
        }
        calling = std::thread([&] {
            for (std::size_t i = 0; i < calls.size(); ++i) {
                answered[i] = calls[i].second();
                ++returned;
            }
        });
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_TRUE(WaitUntil([&] { return returned.load() > i; }, kDeadline + kLate))
                << calls[i].first << " waited past its deadline";
        }
    }
    held.LetGo();
    calling.join();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_TRUE(answered[i].load()) << calls[i].first;
    }
    EXPECT_EQ(heard.engine.Calls().size(), calls.size()) << "the listener hears of each call the engine held up";

    // The writers, the one deleted and the one made late, go once the engine lets go (a type is registered again),
    // and their publisher and topic with them: a topic of its name and another type is made then.
    TypeSupport other(new RawBytesType("PublishingOther"));
    ASSERT_TRUE(WaitUntil([&] { return other.RegisterType(participant) == 0; }, 10s));
    EXPECT_EQ(participant->DeletePublisher(publisher), 0);
    EXPECT_EQ(participant->DeleteTopic(written), 0);
    EXPECT_NE(participant->CreateTopic("PublishingWritten", other.GetTypeName(), {}), nullptr);
    EXPECT_EQ(heldSubscriber->DeleteDataReader(held.reader), 0) << "the held reader hears nothing once it has gone";
}

INSTANTIATE_TEST_SUITE_P(EngineTurns, PublishingWhileHeld,
                         testing::Values(Holding{"InAReadersRetirement", true, false},
                                         Holding{"InAWritersMaking", false, false},
                                         Holding{"InAWritersDeletion", false, true}),
                         [](const testing::TestParamInfo<Holding>& info) { return info.param.name; });

// Sessions subscribe and end their subscriptions beside each other, again and again, while the writers of their
// topics stay: each end retires a reader the others' ends and beginnings meet, each with its type unregistered.
// Meanwhile one more session's subscriptions end before their reader is made, one after another: their type is
// unregistered beside every retirement of the others' readers.
TEST(EngineTurns, SessionsSubscribeAndEndBesideEachOtherWhileTheirReadersAreRetired) {
    constexpr int kRounds = 15;
    Pair pair("Churn");
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    Writers writers(pair);
    for (int i = 0; i < kSessions; ++i) {
        ASSERT_TRUE(writers.Write(SessionTopic(i)));
    }
    std::atomic<int> failed{0};
    std::atomic<int> churning{kSessions};
    EXPECT_TRUE(AllReturnWithin(
        kSessions + 1,
        [&](int i) {
            if (i == kSessions) {
                TypeSupport type(new RawBytesType("ChurnUnmadeBlob"));
                while (churning.load() > 0) {
                    failed += type.RegisterType(pair.readers.participant) +
                              pair.readers.participant->UnregisterType(type.GetTypeName());
                    std::this_thread::yield();
                }
                return;
            }
            Matches matches;
            for (int round = 0; round < kRounds; ++round) {
                Subscription session(SessionTopic(i));
                failed += session.Prepare(pair.readers.participant);
                session.MakeReader(&matches);
                failed += session.reader == nullptr ? 1 : session.End();
            }
            --churning;
        },
        60s));
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace
}  // namespace Varnix::dds
