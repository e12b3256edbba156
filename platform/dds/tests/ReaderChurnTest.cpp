// Readers deleted while the engine matches them with writers that come and go. Fast DDS 2.9 sets a deleted reader's
// listener to null before it takes the reader off the list its discovery walks, and calls that listener after
// testing it without a lock: deleting readers this way through the engine alone kills the process within a few
// hundred rounds.
#include <gtest/gtest.h>

#include <poll.h>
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
constexpr int kWriterRounds = 8;       // for each round of the readers
constexpr int kRoundDeadline = 30000;  // ms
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
// participant listening on `port` whose writers of every topic come and go kWriterRounds times for every byte that
// arrives on `go`, after which it answers a byte on `done`; it ends when `go` closes. The process's exit status.
//
// The readers' rounds pace the writers': the engine sends while holding a lock that its receiving thread needs,
// so two participants that flood each other faster than they read end up both waiting on a full socket.
int ChurnWriters(std::uint16_t port, int go, int done) {
    if (!DomainParticipantFactory::SendLocalSamplesThroughTransports()) {
        return 2;
    }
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
    char round = 0;
    while (read(go, &round, 1) == 1) {
        for (int i = 0; i < kWriterRounds; ++i) {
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
        if (write(done, &round, 1) != 1) {
            return 3;
        }
    }
    return 0;
}

// Waits up to the deadline for the byte that says the writers' round is over.
bool RoundDone(int done) {
    pollfd ready{done, POLLIN, 0};
    char round = 0;
    return poll(&ready, 1, kRoundDeadline) == 1 && read(done, &round, 1) == 1;
}

TEST(ReaderChurn, ReadersGoWhileWritersOfTheirTopicsComeAndGo) {
    const std::uint16_t port = Varnix::Testing::ReusablePort();
    int go[2];
    int done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t writers = fork();
    ASSERT_GE(writers, 0);
    if (writers == 0) {
        close(go[1]);
        close(done[0]);
        _exit(ChurnWriters(port, go[0], done[1]));
    }
    close(go[0]);
    close(done[1]);

    // Discovery reaches the readers' participant over TCP, on the engine's receiving thread.
    ASSERT_TRUE(DomainParticipantFactory::SendLocalSamplesThroughTransports());
    auto client = std::make_unique<Peer>("ChurnClient", Client(port), rtps::Time{0, 100000000});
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
        ASSERT_EQ(write(go[1], "r", 1), 1);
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
        ASSERT_TRUE(RoundDone(done[0])) << "round " << round;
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

    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(writers, &status, 0), writers);
    close(done[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace Varnix::dds
