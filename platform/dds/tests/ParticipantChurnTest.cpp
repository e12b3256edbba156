// A client participant deleted and made again and again in one process, as the plug-in does on every reconnect,
// while writers of its topic come and go at the peer: every participant finds the peer, and its reader matches
// every new writer and gets its samples. On one processor, as on a busy machine, the engine's threads can finish a
// new connection's first exchange while the thread that makes the participant is held up, which made Fast DDS 2.9
// lose the peer for the participant's whole life (a few participants in a hundred).
//
// The engine has faults of the same kind that the layer does not mend. It notes its request to open a port on a
// connection only after sending it, and drops an answer that comes back before (it logs "Received
// add_logical_port_response, but the transaction id wasn't registered"): the port stays closed on that connection
// for its life, and a reader may match a writer whose samples never reach it (about one participant in a few
// thousand here). Under a full test run's load a participant now and then matches no new writer either, with no such
// answer dropped (in two of six full runs, at the 21st and the 24th participant): it has not found its peer, nor does
// it when given 20 s more, so the layer's mend does not keep every participant from losing its peer under load (one run
// in twenty or thirty here). Above this layer, the alive watch closes a session whose controller's samples stop, or
// never come, and it is connected again; here, a participant that misses a writer or a sample is made again, once, and
// the one made again must miss nothing, but one participant in a run at most: with the layer's mend undone,
// participants lose their peer far more often (10 in 192 under a build's load, 3 in 480 on a quieter machine; beside
// the session tests, ten runs of ten failed), and a second one made again fails the test.
#include <fastdds/dds/log/Log.hpp>
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
// Of them, how many may be made again in one run (above).
constexpr int kRemakesAllowed = 1;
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

// Counts the answers to requests to open a port that the engine dropped, from the engine's log: between Watch and
// Unwatch the log goes to this count alone.
class DroppedPortAnswers : public eprosima::fastdds::dds::LogConsumer {
public:
    static void Watch() {
        using eprosima::fastdds::dds::Log;
        Log::ClearConsumers();
        Log::RegisterConsumer(std::make_unique<DroppedPortAnswers>());
        Log::SetVerbosity(Log::Warning);
    }
    static void Unwatch() { eprosima::fastdds::dds::Log::Reset(); }
    // Those logged so far.
    static int Count() {
        eprosima::fastdds::dds::Log::Flush();
        return s_count;
    }
    void Consume(const eprosima::fastdds::dds::Log::Entry& entry) override {
        if (entry.message.find("add_logical_port_response, but the transaction id wasn't registered") !=
            std::string::npos) {
            ++s_count;
        }
    }

private:
    static inline std::atomic<int> s_count{0};
};

// Hears whether a participant has found its peer: one that misses a writer without having found it lost its peer, as
// the layer's mend keeps participants from doing; one that found it was hit by another of the engine's faults.
class PeerFound : public IDomainParticipantListener {
public:
    void OnParticipantDiscovery(IDomainParticipant*, const rtps::ParticipantDiscoveryInfo& info) override {
        if (info.status == 0) {
            found = true;
        }
    }
    std::atomic<bool> found{false};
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

// The writers made at the server for one client participant, one after another: each is matched, its sample is
// taken, and it is deleted. What went wrong, or nothing.
std::string ServeWriters(std::uint16_t port, TypeSupport& type, IPublisher* publisher, ITopic* serverTopic,
                         std::uint8_t& mark, PeerFound& peer) {
    // As the client library's participant: a client transport, announced every 3 s.
    auto client = std::make_unique<Peer>("ParticipantChurnClient", Client(port), rtps::Time{3, 0}, &peer);
    if (client->participant == nullptr || type.RegisterType(client->participant) != 0) {
        return "no client participant";
    }
    Reception reception;
    IDataReader* reader = client->participant->CreateSubscriber({})->CreateDataReader(
        client->participant->CreateTopic("ParticipantChurn", "ChurnSample", {}), Reliable<DataReaderQos>(), &reception);
    if (reader == nullptr) {
        return "no reader";
    }
    for (int w = 0; w < kWritersPerParticipant; ++w) {
        IDataWriter* writer = publisher->CreateDataWriter(serverTopic, Reliable<DataWriterQos>());
        if (writer == nullptr) {
            return "no writer";
        }
        const std::string which = "writer " + std::to_string(w);
        std::string fault;
        if (!Varnix::Testing::WaitUntil([&] { return writer->MatchedReaders() == 1 && reception.matched == w + 1; },
                                        kMatchDeadline)) {
            fault = which + " not matched";
        } else {
            ++mark;
            RawSample sample;
            sample.body = {mark, 0x5A};
            if (writer->Write(&sample) != 0) {
                fault = which + " could not write";
            } else if (!Varnix::Testing::WaitUntil([&] { return reception.Received(mark); }, kMatchDeadline)) {
                fault = which + "'s sample not taken";
            }
        }
        if (publisher->DeleteDataWriter(writer) != 0) {
            return which + " not deleted";
        }
        if (!fault.empty()) {
            return fault;
        }
        if (!Varnix::Testing::WaitUntil([&] { return reception.unmatched == w + 1; }, kMatchDeadline)) {
            return which + " not unmatched";
        }
    }
    return {};
}

TEST(ParticipantChurn, EveryParticipantMadeAgainMatchesTheWritersThatComeAndGo) {
    DroppedPortAnswers::Watch();
    const OneProcessor pinned;
    ASSERT_TRUE(DomainParticipantFactory::SendLocalSamplesThroughTransports());
    const std::uint16_t port = Varnix::Testing::ReusablePort();
    Peer server("ParticipantChurnServer", Server(port), {0, 250000000});
    ASSERT_NE(server.participant, nullptr);
    TypeSupport type(new RawBytesType("ChurnSample"));
    ASSERT_EQ(type.RegisterType(server.participant), 0);
    ITopic* serverTopic = server.participant->CreateTopic("ParticipantChurn", "ChurnSample", {});
    IPublisher* publisher = server.participant->CreatePublisher({});
    ASSERT_NE(publisher, nullptr);

    std::uint8_t mark = 0;
    int remade = 0;
    for (int made = 0; made < kParticipants; ++made) {
        SCOPED_TRACE("participant " + std::to_string(made));
        const int droppedBefore = DroppedPortAnswers::Count();
        PeerFound peer;
        std::string fault = ServeWriters(port, type, publisher, serverTopic, mark, peer);
        if (!fault.empty()) {
            std::printf("participant %d missed (%s; %s; %s)\n", made, fault.c_str(),
                        DroppedPortAnswers::Count() > droppedBefore ? "the engine dropped a port's answer"
                                                                    : "no port's answer dropped",
                        peer.found ? "peer found" : "peer not found");
            ASSERT_LE(++remade, kRemakesAllowed) << "participants made again in this run";
            PeerFound again;
            fault = ServeWriters(port, type, publisher, serverTopic, mark, again);
        }
        ASSERT_EQ(fault, "");
    }
    DroppedPortAnswers::Unwatch();
}

}  // namespace
}  // namespace Varnix::dds
