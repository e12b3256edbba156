// What deleting a reader waits for: the engine's matching under way on the participant's readers, but no longer than
// its deadline, said then to the participant's listener; and never the listener call it is made from.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "LoopbackPeers.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/WaitUntil.h"
#include "zvdds/RawBytesType.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using Varnix::Testing::WaitUntil;

// Holds the engine's thread in its first match until let go.
class HeldMatch : public IDataReaderListener {
public:
    void OnSubscriptionMatched(IDataReader*, const SubscriptionMatchedStatus&) override {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_letGo; });
    }
    bool WaitUntilHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_held; });
    }
    void LetGo() {
        std::lock_guard lock(m_mutex);
        m_letGo = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_letGo = false;
};

// A writer's participant and a readers' participant that reach each other over loopback, with a topic of raw
// samples on each.
struct Pair {
    explicit Pair(const std::string& name, IDomainParticipantListener* readersListener = nullptr)
        : port(FreePort()),
          writers(name + "Writers", Server(port), {0, 100000000}),
          readers(name + "Readers", Client(port), {0, 100000000}, readersListener) {}
    ITopic* Topic(IDomainParticipant* participant, const std::string& name) {
        type.RegisterType(participant);
        return participant->CreateTopic(name, "Blob", {});
    }
    std::uint16_t port;
    Peer writers;
    Peer readers;
    TypeSupport type{new RawBytesType("Blob")};
};

TEST(ReaderDeletion, ReturnsAtItsDeadlineAndTheEngineDeletesTheReaderOnceTheMatchingUnderWayEnds) {
    Overdue overdue;
    Pair pair("Held", &overdue);
    ASSERT_NE(pair.writers.participant, nullptr);
    ASSERT_NE(pair.readers.participant, nullptr);
    ISubscriber* subscriber = pair.readers.participant->CreateSubscriber({{{"North"}}});
    HeldMatch held;
    IDataReaderListener plain;
    IDataReader* matching =
        subscriber->CreateDataReader(pair.Topic(pair.readers.participant, "Held"), Reliable<DataReaderQos>(), &held);
    ITopic* goneTopic = pair.Topic(pair.readers.participant, "Gone");
    IDataReader* going = subscriber->CreateDataReader(goneTopic, Reliable<DataReaderQos>(), &plain);
    ASSERT_NE(matching, nullptr);
    ASSERT_NE(going, nullptr);
    // The engine matches the new writer with the readers of its topic, and stays inside the listener. Both
    // participants live in this process, so the matching may run on the thread that makes the writer: another
    // thread makes it, and this one stays free to let the listener go.
    IPublisher* publisher = pair.writers.participant->CreatePublisher({{{"North"}}});
    ITopic* heldTopic = pair.Topic(pair.writers.participant, "Held");
    IDataWriter* writer = nullptr;
    std::thread bringingUp([&] { writer = publisher->CreateDataWriter(heldTopic, Reliable<DataWriterQos>()); });
    if (!held.WaitUntilHeld()) {
        held.LetGo();
        bringingUp.join();
        FAIL() << "the engine never matched the writer";
    }

    Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), 100ms);
    std::atomic<bool> deleted{false};
    std::thread deleting([&] {
        EXPECT_EQ(subscriber->DeleteDataReader(going), 0);
        deleted = true;
    });
    const bool returned = WaitUntil([&] { return deleted.load(); }, 10s);
    // The engine has not deleted the reader: its topic, deleted by its owner, stays until then.
    EXPECT_EQ(pair.readers.participant->DeleteTopic(goneTopic), 0);
    EXPECT_EQ(pair.Topic(pair.readers.participant, "Gone"), nullptr)
        << "deleted while the engine's matching was under way";
    held.LetGo();
    deleting.join();
    bringingUp.join();
    EXPECT_TRUE(returned) << "the deletion waited past its deadline";
    ASSERT_EQ(overdue.calls.Calls().size(), 1u);
    EXPECT_EQ(overdue.calls.Calls()[0].first, "Gone");
    EXPECT_EQ(overdue.calls.Calls()[0].second, 100ms);
    EXPECT_TRUE(WaitUntil([&] { return pair.Topic(pair.readers.participant, "Gone") != nullptr; }, 10s))
        << "the reader and its topic are deleted once the matching has ended";
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(subscriber->DeleteDataReader(matching), 0);
    EXPECT_EQ(publisher->DeleteDataWriter(writer), 0);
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
