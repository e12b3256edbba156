// A client participant deleted and made again and again in one process, as the plug-in does on every reconnect,
// while writers of its topic come and go at the peer: every participant finds the peer, and its reader matches
// every new writer and gets its samples. On one processor, as on a busy machine, the engine's threads can finish a
// new connection's first exchange while the thread that makes the participant is held up, which made Fast DDS 2.9
// lose the peer for the participant's whole life (a few participants in a hundred).
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackPeers.h"
#include "testsupport/WaitUntil.h"
#include "zvdds/RawBytesType.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;

constexpr int kParticipants = 24;
constexpr int kWritersPerParticipant = 3;
// A participant finds its peer within a second on loopback; this leaves room for a loaded machine.
constexpr auto kMatchDeadline = 10s;

// Counts the writers matched with a reader and keeps the first byte of every sample it takes.
class Reception : public Matches {
public:
    void OnDataAvailable(IDataReader* reader) override {
        RawSample sample;
        SampleInfo info;
        while (reader->take_next_sample(&sample, &info) == 0) {
            if (info.validData && !sample.body.empty()) {
                std::lock_guard lock(m_mutex);
                m_marks.push_back(sample.body.front());
            }
        }
    }
    bool Received(std::uint8_t mark) {
        std::lock_guard lock(m_mutex);
        return std::find(m_marks.begin(), m_marks.end(), mark) != m_marks.end();
    }

private:
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_marks;
};

// Keeps this thread, and every thread made from it meanwhile, on one processor; puts the thread back where it ran.
class OneProcessor {
public:
    OneProcessor() {
        sched_getaffinity(0, sizeof(m_before), &m_before);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof(m_before), &m_before); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t m_before{};
};

TEST(ParticipantChurn, EveryParticipantMadeAgainMatchesTheWritersThatComeAndGo) {
    const OneProcessor pinned;
    DomainParticipantFactory::SendLocalSamplesThroughTransports();
    const std::uint16_t port = FreePort();
    Peer server("ParticipantChurnServer", Server(port), {0, 250000000});
    ASSERT_NE(server.participant, nullptr);
    TypeSupport type(new RawBytesType("ChurnSample"));
    ASSERT_EQ(type.RegisterType(server.participant), 0);
    ITopic* serverTopic = server.participant->CreateTopic("ParticipantChurn", "ChurnSample", {});
    IPublisher* publisher = server.participant->CreatePublisher({});
    ASSERT_NE(publisher, nullptr);

    std::uint8_t mark = 0;
    for (int made = 0; made < kParticipants; ++made) {
        SCOPED_TRACE("participant " + std::to_string(made));
        // As the client library's participant: a client transport, announced every 3 s.
        auto client = std::make_unique<Peer>("ParticipantChurnClient", Client(port));
        ASSERT_NE(client->participant, nullptr);
        ASSERT_EQ(type.RegisterType(client->participant), 0);
        Reception reception;
        IDataReader* reader = client->participant->CreateSubscriber({})->CreateDataReader(
            client->participant->CreateTopic("ParticipantChurn", "ChurnSample", {}), Reliable<DataReaderQos>(),
            &reception);
        ASSERT_NE(reader, nullptr);
        for (int w = 0; w < kWritersPerParticipant; ++w) {
            SCOPED_TRACE("writer " + std::to_string(w));
            IDataWriter* writer = publisher->CreateDataWriter(serverTopic, Reliable<DataWriterQos>());
            ASSERT_NE(writer, nullptr);
            ASSERT_TRUE(Varnix::Testing::WaitUntil(
                [&] { return writer->MatchedReaders() == 1 && reception.matched == w + 1; }, kMatchDeadline));
            ++mark;
            RawSample sample;
            sample.body = {mark, 0x5A};
            ASSERT_EQ(writer->Write(&sample), 0);
            ASSERT_TRUE(Varnix::Testing::WaitUntil([&] { return reception.Received(mark); }, kMatchDeadline));
            ASSERT_EQ(publisher->DeleteDataWriter(writer), 0);
            ASSERT_TRUE(Varnix::Testing::WaitUntil([&] { return reception.unmatched == w + 1; }, kMatchDeadline));
        }
        client.reset();
    }
}

}  // namespace
}  // namespace Varnix::dds
