// What deleting a reader waits for: the engine's matching under way on the participant's readers, but no longer than
// its deadline, said then to the participant's listener; and never the listener call it is made from.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "LoopbackPeers.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using Varnix::Testing::WaitUntil;

TEST(ReaderDeletion, ReturnsAtItsDeadlineAndTheEngineDeletesTheReaderOnceTheMatchingUnderWayEnds) {
    Overdue overdue;
    HeldMatching held;  // outlives the participants, whose engine may still call its listener
    Pair pair("Held", &overdue);
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    ISubscriber* subscriber = pair.readers.participant->CreateSubscriber({{{"North"}}});
    IDataReaderListener plain;
    ITopic* goneTopic = pair.Topic(pair.readers.participant, "Gone");
    IDataReader* going = subscriber->CreateDataReader(goneTopic, Reliable<DataReaderQos>(), &plain);
    ASSERT_NE(going, nullptr);
    // The engine matches the new writer with the readers of its topic, and stays inside the listener.
    IPublisher* publisher = pair.writers.participant->CreatePublisher({{{"North"}}});
    ASSERT_TRUE(Hold(held, pair, subscriber, publisher)) << "the engine never matched the writer";

    Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), 100ms);
    std::atomic<bool> deleted{false};
    std::thread deleting([&] {
        EXPECT_EQ(subscriber->DeleteDataReader(going), 0);
        deleted = true;
    });
    const bool returned = WaitUntil([&] { return deleted.load(); }, 10s);
    // The engine has not deleted the reader: its topic, deleted by its owner, stays until then, and is taken back
    // when made again meanwhile.
    EXPECT_EQ(pair.readers.participant->DeleteTopic(goneTopic), 0);
    ITopic* again = pair.Topic(pair.readers.participant, "Gone");
    EXPECT_EQ(again, goneTopic) << "the topic the engine still keeps is taken back";
    held.LetGo();
    deleting.join();
    EXPECT_TRUE(returned) << "the deletion waited past its deadline";
    ASSERT_EQ(overdue.calls.Calls().size(), 1u);
    EXPECT_EQ(overdue.calls.Calls()[0].first, "Gone");
    EXPECT_EQ(overdue.calls.Calls()[0].second, 100ms);
    EXPECT_EQ(pair.readers.participant->DeleteTopic(again), 0);
    // A topic of its name made otherwise is none the engine still keeps: it is made once the engine has deleted it.
    TopicQos otherwise;
    otherwise.history.depth = 3;
    EXPECT_TRUE(
        WaitUntil([&] { return pair.readers.participant->CreateTopic("Gone", "Blob", otherwise) != nullptr; }, 10s))
        << "the reader and its topic are deleted once the matching has ended";
    ASSERT_NE(held.writer, nullptr);
    EXPECT_EQ(subscriber->DeleteDataReader(held.reader), 0);
    EXPECT_EQ(publisher->DeleteDataWriter(held.writer), 0);
}

// Counts the samples its reader hands over.
class Samples : public IDataReaderListener {
public:
    bool OnDataAvailableImprove(const std::uint8_t*, std::uint32_t) override {
        ++count;
        return true;
    }
    std::atomic<int> count{0};
};

// A topic subscribed again while the engine still holds the deletion of its earlier reader: every step of the new
// subscription up to its reader succeeds, its reader is made once the engine lets go, and it gets the writer's samples.
TEST(ReaderDeletion, ATopicSubscribedAgainWhileItsReaderIsStillBeingDeletedGetsItsSamples) {
    Overdue overdue;
    HeldMatching held;  // outlives the participants, whose engine may still call its listener
    Pair pair("Again", &overdue);
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    Samples firstSamples;
    Subscription first("Again");
    ASSERT_EQ(first.Prepare(pair.readers.participant), 0);
    first.MakeReader(&firstSamples);
    ASSERT_NE(first.reader, nullptr);
    TypeSupport writerType(new RawBytesType("AgainBlob"));
    ASSERT_EQ(writerType.RegisterType(pair.writers.participant), 0);
    IDataWriter* writer = pair.writers.participant->CreatePublisher({{{"North"}}})
                              ->CreateDataWriter(pair.writers.participant->CreateTopic("Again", "AgainBlob", {}),
                                                 Reliable<DataWriterQos>());
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return writer->MatchedReaders() == 1; }, 10s));

    ASSERT_TRUE(Hold(held, pair, pair.readers.participant->CreateSubscriber({{{"North"}}}),
                     pair.writers.participant->CreatePublisher({{{"North"}}})));
    {
        Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), 100ms);
        EXPECT_EQ(first.End(), 0);
    }
    ASSERT_EQ(overdue.calls.Calls().size(), 1u) << "the engine still holds the first reader's deletion";
    Samples secondSamples;
    Subscription second("Again");
    EXPECT_EQ(second.Prepare(pair.readers.participant), 0) << "a step of the new subscription failed";
    // The reader is made once the engine lets go: meanwhile the engine makes none.
    second.MakeReader(&secondSamples);
    EXPECT_EQ(second.reader, nullptr);
    held.LetGo();
    ASSERT_TRUE(WaitUntil(
        [&] {
            second.MakeReader(&secondSamples);
            return second.reader != nullptr;
        },
        10s));
    RawSample sample;
    sample.body = {1, 2, 3};
    EXPECT_TRUE(Varnix::Testing::RepeatUntil([&] { return writer->Write(&sample) == 0; },
                                             [&] { return secondSamples.count.load() > 0; }, 100ms, 10s));
    EXPECT_EQ(second.End(), 0);
}

// Deleting a topic that a reader still being deleted and another reader or a writer use: the topic stays, and the
// answer says so.
TEST(ReaderDeletion, ATopicWithAReaderStillBeingDeletedIsNotDeletedWhileAnotherUsesIt) {
    HeldMatching held;  // outlives the participants, whose engine may still call its listener
    Pair pair("Used");
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    IDomainParticipant* readers = pair.readers.participant;
    ISubscriber* subscriber = readers->CreateSubscriber({{{"North"}}});
    IPublisher* publisher = readers->CreatePublisher({{{"North"}}});
    IDataReaderListener plain;
    struct Case {
        const char* topicName;
        bool byWriter;  // the other user is a writer of the participant, else a reader
        ITopic* topic = nullptr;
        IDataReader* going = nullptr;
        IDataReader* reader = nullptr;
        IDataWriter* writer = nullptr;
    };
    Case cases[] = {{"UsedByWriter", true}, {"UsedByReader", false}};
    for (Case& c : cases) {
        c.topic = pair.Topic(readers, c.topicName);
        ASSERT_NE(c.topic, nullptr);
        c.going = subscriber->CreateDataReader(c.topic, Reliable<DataReaderQos>(), &plain);
        if (c.byWriter) {
            c.writer = publisher->CreateDataWriter(c.topic, Reliable<DataWriterQos>());
        } else {
            c.reader = subscriber->CreateDataReader(c.topic, Reliable<DataReaderQos>(), &plain);
        }
        ASSERT_TRUE(c.going != nullptr && (c.writer != nullptr || c.reader != nullptr)) << c.topicName;
    }
    ASSERT_TRUE(Hold(held, pair, subscriber, pair.writers.participant->CreatePublisher({{{"North"}}})));
    {
        Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), 100ms);
        for (Case& c : cases) {
            EXPECT_EQ(subscriber->DeleteDataReader(c.going), 0) << c.topicName;
            EXPECT_NE(readers->DeleteTopic(c.topic), 0) << c.topicName;
        }
    }
    held.LetGo();
    for (Case& c : cases) {
        EXPECT_EQ(c.byWriter ? publisher->DeleteDataWriter(c.writer) : subscriber->DeleteDataReader(c.reader), 0);
        EXPECT_TRUE(WaitUntil([&] { return readers->DeleteTopic(c.topic) == 0; }, 10s)) << c.topicName;
    }
}

// Deletes its reader when the first sample arrives, from within the listener call that hands it over.
class SelfDeleting : public IDataReaderListener {
public:
    bool OnDataAvailableImprove(const std::uint8_t*, std::uint32_t) override {
        ++calls;
        if (IDataReader* own = reader.exchange(nullptr); own != nullptr) {
            result = subscriber->DeleteDataReader(own);
        }
        return true;
    }
    ISubscriber* subscriber = nullptr;
    std::atomic<IDataReader*> reader{nullptr};
    std::atomic<int> calls{0};
    std::atomic<int> result{-1};
};

// A reader of `name` on the readers' side that deletes itself at its first sample, and a writer on the writers' side
// that sends it one.
struct SelfDeletion {
    explicit SelfDeletion(const std::string& name) : name(name), pair(name) {}
    // Returns once the reader's deletion from within its listener has answered.
    void Run() {
        ASSERT_NE(pair.writers.participant, nullptr);
        ASSERT_NE(pair.readers.participant, nullptr);
        ISubscriber* subscriber = pair.readers.participant->CreateSubscriber({{{"North"}}});
        topic = pair.Topic(pair.readers.participant, name);
        listener.subscriber = subscriber;
        IDataReader* reader = subscriber->CreateDataReader(topic, Reliable<DataReaderQos>(), &listener);
        listener.reader = reader;
        ASSERT_NE(reader, nullptr);
        writer = pair.writers.participant->CreatePublisher({{{"North"}}})
                     ->CreateDataWriter(pair.Topic(pair.writers.participant, name), Reliable<DataWriterQos>());
        ASSERT_TRUE(WaitUntil([&] { return writer->MatchedReaders() == 1; }, 10s));
        RawSample sample;
        sample.body = {1, 2, 3};
        ASSERT_EQ(writer->Write(&sample), 0);
        ASSERT_TRUE(WaitUntil([&] { return listener.result.load() == 0; }, 10s));
    }
    const std::string name;
    Pair pair;
    SelfDeleting listener;
    ITopic* topic = nullptr;
    IDataWriter* writer = nullptr;
};

TEST(ReaderDeletion, AReaderDeletedFromItsOwnListenerGoesOnceTheCallReturns) {
    SelfDeletion self("Self");
    ASSERT_NO_FATAL_FAILURE(self.Run());
    // The reader leaves the writer, and the topic can go, once the engine has deleted it after the call returned.
    EXPECT_TRUE(WaitUntil([&] { return self.writer->MatchedReaders() == 0; }, 10s));
    EXPECT_TRUE(WaitUntil([&] { return self.pair.readers.participant->DeleteTopic(self.topic) == 0; }, 10s));
    EXPECT_EQ(self.listener.calls.load(), 1);
}

// The reader's deletion is still under way when its participant goes: the participant's deletion waits for it
// before the engine deletes what the participant holds.
TEST(ReaderDeletion, AParticipantDeletedAsAReaderDeletesItselfWaitsForThatDeletion) {
    SelfDeletion self("Teardown");
    ASSERT_NO_FATAL_FAILURE(self.Run());
    EXPECT_EQ(DomainParticipantFactory::GetInstance()->DeleteParticipant(self.pair.readers.participant), 0);
    EXPECT_TRUE(WaitUntil([&] { return self.writer->MatchedReaders() == 0; }, 10s));
    EXPECT_EQ(self.listener.calls.load(), 1);
}

}  // namespace
}  // namespace Varnix::dds
