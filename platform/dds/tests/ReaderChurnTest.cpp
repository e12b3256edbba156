// Readers deleted while the engine matches them with writers that come and go. Fast DDS 2.9 sets a deleted reader's
// listener to null before it takes the reader off the list its discovery walks, and calls that listener after
// testing it without a lock: deleting readers this way through the engine alone kills the process within a few
// hundred rounds.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "LoopbackPeers.h"
#include "testsupport/HeapInUse.h"
#include "zvdds/RawBytesType.h"

namespace Varnix::dds {
namespace {

using namespace Testing;
using Varnix::Testing::HeapInUse;

constexpr int kTopics = 3;
constexpr int kReadersPerTopic = 4;
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 150;
#else
constexpr int kRounds = 600;
#endif
// What the engine itself keeps of every reader that was ever matched (its matched-status map never shrinks) stays
// far below this; a reader or its listener kept would not.
constexpr std::size_t kHeapPerDeletedReader = 512;

std::string TopicName(int i) { return "Churn" + std::to_string(i); }

// In a process of its own, so that what its engine keeps of every writer stays out of the readers' heap: a
// participant listening on `port` whose writers of every topic come and go without pause until `stop` is readable.
// The process's exit status.
int ChurnWriters(std::uint16_t port, int stop) {
    DomainParticipantFactory::SendLocalSamplesThroughTransports();
    Peer server("ChurnServer", Server(port), {0, 100000000});
    TypeSupport type(new RawBytesType("ChurnBlob"));
    if (server.participant == nullptr || type.RegisterType(server.participant) != 0) {
        return 2;
    }
    std::vector<ITopic*> topics;
    for (int i = 0; i < kTopics; ++i) {
        topics.push_back(server.participant->CreateTopic(TopicName(i), "ChurnBlob", {}));
    }
    IPublisher* publisher = server.participant->CreatePublisher({{{"North"}}});
    pollfd stopped{stop, POLLIN, 0};
    while (poll(&stopped, 1, 0) == 0) {
        std::vector<IDataWriter*> writers;
        for (ITopic* topic : topics) {
            writers.push_back(publisher->CreateDataWriter(topic, Reliable<DataWriterQos>()));
        }
        for (IDataWriter*& writer : writers) {
            if (writer != nullptr) {
                publisher->DeleteDataWriter(writer);
            }
        }
    }
    return 0;
}

class Matches : public IDataReaderListener {
public:
    void OnSubscriptionMatched(IDataReader*, const SubscriptionMatchedStatus& status) override {
        if (status.currentCountChange > 0) {
            ++matched;
        }
    }
    std::atomic<int> matched{0};
};

TEST(ReaderChurn, ReadersGoWhileWritersOfTheirTopicsComeAndGo) {
    Listening free;
    free.Close();
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    const pid_t writers = fork();
    ASSERT_GE(writers, 0);
    if (writers == 0) {
        close(stop[1]);
        _exit(ChurnWriters(free.port, stop[0]));
    }
    close(stop[0]);

    // Discovery reaches the readers' participant over TCP, on the engine's receiving thread.
    DomainParticipantFactory::SendLocalSamplesThroughTransports();
    auto client = std::make_unique<Peer>("ChurnClient", Client(free.port), rtps::Time{0, 100000000});
    ASSERT_NE(client->participant, nullptr);
    TypeSupport type(new RawBytesType("ChurnBlob"));
    ASSERT_EQ(type.RegisterType(client->participant), 0);
    std::vector<ITopic*> topics;
    for (int i = 0; i < kTopics; ++i) {
        topics.push_back(client->participant->CreateTopic(TopicName(i), "ChurnBlob", {}));
        ASSERT_NE(topics.back(), nullptr);
    }
    ISubscriber* subscriber = client->participant->CreateSubscriber({{{"North"}}});
    ASSERT_NE(subscriber, nullptr);

    Matches listener;
    std::size_t heapAfterWarmUp = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<IDataReader*> readers;
        for (ITopic* topic : topics) {
            for (int i = 0; i < kReadersPerTopic; ++i) {
                readers.push_back(subscriber->CreateDataReader(topic, Reliable<DataReaderQos>(), &listener));
                ASSERT_NE(readers.back(), nullptr);
            }
        }
        if (round + 1 == kRounds) {
            break;  // the last round's readers go with their participant
        }
        for (IDataReader*& reader : readers) {
            ASSERT_EQ(subscriber->DeleteDataReader(reader), 0);
            EXPECT_EQ(reader, nullptr);
        }
        if (round == kRounds / 4) {
            heapAfterWarmUp = HeapInUse();
        } else if (round + 2 == kRounds) {
            const std::size_t deleted = static_cast<std::size_t>(round - kRounds / 4) * kTopics * kReadersPerTopic;
            EXPECT_LE(HeapInUse(), heapAfterWarmUp + kHeapPerDeletedReader * deleted)
                << "after warm-up " << heapAfterWarmUp << ", " << deleted << " readers deleted since";
        }
    }
    EXPECT_GT(listener.matched.load(), 0) << "no writer was ever matched";
    EXPECT_EQ(DomainParticipantFactory::GetInstance()->DeleteParticipant(client->participant), 0);
    client.reset();

    close(stop[1]);
    int status = 0;
    ASSERT_EQ(waitpid(writers, &status, 0), writers);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace Varnix::dds
