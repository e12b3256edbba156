/*
 * Exercises the layer end to end with participants of one process that talk over TCP on loopback.
 * The tests cover the delivery of samples, the refusal of participants that cannot be made, the
 * rules for type and topic names, deletion under traffic and two makings at once. Those that
 * exchange samples or match endpoints follow one order: a listening peer and a client, the type
 * registered on both, topics, a writer and readers, then a wait for the match. Engine threads call
 * the listeners while the test thread waits, so results pass through a mutex and a condition
 * variable, or through atomics.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPeers.h"
#include "testsupport/WaitUntil.h"
#include "zvdds/DomainParticipantFactory.h"
#include "zvdds/RawBytesType.h"
#include "zvdds/Transport.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;

// Records what a reader's listener is offered; consumes the raw offer when told to.
class Recorder : public IDataReaderListener {
public:
    explicit Recorder(bool consume) : m_consume(consume) {}
    // The answer decides what follows: after true the sample counts as consumed and
    // OnDataAvailable is not expected for it; after false the reader keeps it to be taken there.
    // The bytes are copied, so the record does not lean on the caller's buffer.
    bool OnDataAvailableImprove(const std::uint8_t* bytes, std::uint32_t length) override {
        std::lock_guard lock(m_mutex);
        raw.emplace_back(bytes, bytes + length);
        m_changed.notify_all();
        return m_consume;
    }
    void OnDataAvailable(IDataReader* reader) override {
        RawSample sample;
        SampleInfo info;
        // Taken before the lock, so that m_mutex covers just the record and not a call into the
        // reader.
        const int taken = reader->take_next_sample(&sample, &info);
        std::lock_guard lock(m_mutex);
        // A sample can carry only a change of state and no data; such a one is not recorded.
        if (taken == 0 && info.validData) {
            taken_.push_back(sample.body);
        }
        m_changed.notify_all();
    }
    // Waits up to 10 s and returns false if the count is not reached. A decoding recorder needs
    // both lists to be long enough, since the raw offer comes first: with count 3, three raw and
    // two taken still waits. A consuming one is judged by raw alone, as its taken_ stays empty.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s,
                                  [&] { return raw.size() >= count && (m_consume || taken_.size() >= count); });
    }
    // Callbacks fill both lists under m_mutex. A test may read them without it only once WaitFor
    // has seen every sample it wrote, when no further callback adds to them.
    std::vector<std::vector<std::uint8_t>> raw;
    std::vector<std::vector<std::uint8_t>> taken_;

private:
    bool m_consume;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Goes by the writer's own count of matched readers, and gives false if it is still too low after
// 10 s.
bool WaitForMatch(IDataWriter* writer, std::int32_t readers) {
    return Varnix::Testing::WaitUntil([&] { return writer->MatchedReaders() >= readers; }, 10s);
}

TEST(Loopback, ReadersGetEverySampleRawFirstThenDecoded) {
    const std::uint16_t port = Varnix::Testing::ReusablePort();
    Peer server("LoopbackServer", Server(port), {0, 100000000});
    Peer client("LoopbackClient", Client(port));
    ASSERT_NE(server.participant, nullptr);
    ASSERT_NE(client.participant, nullptr);
    TypeSupport type(new RawBytesType("Blob"));
    ASSERT_EQ(type.RegisterType(server.participant), 0);
    ASSERT_EQ(type.RegisterType(client.participant), 0);

    ITopic* serverTopic = server.participant->CreateTopic("Samples", "Blob", {});
    IPublisher* publisher = server.participant->CreatePublisher({{{"North"}}});
    IDataWriter* writer = publisher->CreateDataWriter(serverTopic, Reliable<DataWriterQos>());
    ASSERT_NE(writer, nullptr);

    ITopic* clientTopic = client.participant->CreateTopic("Samples", "Blob", {});
    ISubscriber* subscriber = client.participant->CreateSubscriber({{{"North"}}});
    Recorder decoding(false);
    Recorder consuming(true);
    IDataReader* decoded = subscriber->CreateDataReader(clientTopic, Reliable<DataReaderQos>(), &decoding);
    IDataReader* consumed = subscriber->CreateDataReader(clientTopic, Reliable<DataReaderQos>(), &consuming);
    ASSERT_NE(decoded, nullptr);
    ASSERT_NE(consumed, nullptr);
    // Both readers are waited for, so the samples below go to matched readers and do not rest on
    // the writer's stored history.
    ASSERT_TRUE(WaitForMatch(writer, 2));

    for (std::uint8_t i = 1; i <= 3; ++i) {
        RawSample sample;
        sample.body = {i, 0xAB, 0xCD};
        ASSERT_EQ(writer->Write(&sample), 0);
    }
    ASSERT_TRUE(decoding.WaitFor(3));
    ASSERT_TRUE(consuming.WaitFor(3));
    // The raw offer holds four bytes ahead of the body: the third sample, with i = 3, arrives as
    // 0, 1, 0, 0 and then 3, 0xAB, 0xCD. The decoded bodies below come without them.
    EXPECT_EQ(decoding.raw[2], (std::vector<std::uint8_t>{0, 1, 0, 0, 3, 0xAB, 0xCD}));
    EXPECT_EQ(decoding.taken_,
              (std::vector<std::vector<std::uint8_t>>{{1, 0xAB, 0xCD}, {2, 0xAB, 0xCD}, {3, 0xAB, 0xCD}}));
    EXPECT_EQ(consuming.raw, decoding.raw);
    EXPECT_TRUE(consuming.taken_.empty());
}

TEST(Loopback, ParticipantsThatCannotBeMade) {
    // Keeps its port occupied until the test ends, for the case of the listening port in use.
    Listening taken;
    struct Case {
        const char* what;
        rtps::TCPTransportConfig transport;
        bool registered;
    };
    // The last case differs from the others in its registration, not its settings: the same
    // Client(60001) does make a participant in the next test.
    const std::vector<Case> cases{
        {"host name", Client(60001, "controller.local"), true},
        {"no port", Client(0), true},
        {"listening port in use", Server(taken.port), true},
        {"transport not registered", Client(60001), false},
    };
    for (const Case& c : cases) {
        auto transport = std::make_shared<rtps::TCPTransportConfig>(c.transport);
        // The name ties the two together: the initial peer below finds its transport by it.
        transport->name = "Refused";
        if (c.registered) {
            ASSERT_EQ(rtps::TransportStack::GetInstance()->AddConfig(transport), 0);
        }
        DomainParticipantQos qos;
        qos.discovery.initialPeers.push_back({rtps::kLocatorKindTcpV4, "Refused"});
        IDomainParticipant* participant = DomainParticipantFactory::GetInstance()->CreateParticipant(0, qos, nullptr);
        EXPECT_EQ(participant, nullptr) << c.what;
        // A refused making leaves the registration in place, so withdrawing it gives 0, and 1
        // where there was none. It also clears the name for the next case.
        EXPECT_EQ(rtps::TransportStack::GetInstance()->DeleteConfig("Refused"), c.registered ? 0 : 1) << c.what;
    }
    IDomainParticipant* none = DomainParticipantFactory::GetInstance()->CreateParticipant(0, {}, nullptr);
    EXPECT_EQ(none, nullptr) << "no transport at all";
}

TEST(Loopback, AParticipantHoldsOneTypeUnderEachName) {
    // No server is started for this client: a participant is made without its connection being up.
    Peer peer("TypeNames", Client(60001));
    ASSERT_NE(peer.participant, nullptr);
    TypeSupport first(new RawBytesType("Shared"));
    TypeSupport second(new RawBytesType("Shared"));
    EXPECT_EQ(first.RegisterType(peer.participant), 0);
    // Registering the same type object again succeeds; another object under the same name is
    // refused, even though it is of the same class.
    EXPECT_EQ(first.RegisterType(peer.participant), 0);
    EXPECT_NE(second.RegisterType(peer.participant), 0);
    EXPECT_EQ(peer.participant->CreateTopic("T", "Unknown", {}), nullptr);
    ITopic* topic = peer.participant->CreateTopic("T", "Shared", {});
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->GetTypeName(), "Shared");
    EXPECT_EQ(peer.participant->CreateTopic("T", "Shared", {}), nullptr) << "one topic per name";
    EXPECT_NE(peer.participant->UnregisterType("Shared"), 0) << "a topic uses it";
    EXPECT_EQ(peer.participant->DeleteTopic(topic), 0);
    EXPECT_EQ(peer.participant->UnregisterType("Shared"), 0);
    EXPECT_NE(peer.participant->UnregisterType("Shared"), 0);
}

TEST(Loopback, AParticipantDeletedWhileSamplesFlowTakesItsEntitiesAlong) {
    const std::uint16_t port = Varnix::Testing::ReusablePort();
    Peer server("FlowServer", Server(port), {0, 100000000});
    auto client = std::make_unique<Peer>("FlowClient", Client(port));
    TypeSupport type(new RawBytesType("Blob"));
    type.RegisterType(server.participant);
    type.RegisterType(client->participant);
    IDataWriter* writer = server.participant->CreatePublisher({})->CreateDataWriter(
        server.participant->CreateTopic("Flow", "Blob", {}), Reliable<DataWriterQos>());
    // Must outlive the reader that calls it; the reset below ends that reader while the recorder
    // still stands.
    Recorder recorder(false);
    client->participant->CreateSubscriber({})->CreateDataReader(client->participant->CreateTopic("Flow", "Blob", {}),
                                                                Reliable<DataReaderQos>(), &recorder);
    ASSERT_TRUE(WaitForMatch(writer, 1));
    std::atomic<bool> writing{true};
    std::thread flow([&] {
        RawSample sample;
        sample.body.assign(64, 0x5A);
        while (writing) {
            writer->Write(&sample);
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(recorder.WaitFor(5));
    // Only the participant is deleted by Peer, so its subscriber, reader and topic have to go with
    // it. The writer stops afterwards, which keeps samples coming throughout the deletion.
    client.reset();  // the reader and its listener go while samples arrive
    writing = false;
    flow.join();
}

// Two participants, the process's first, made at the same moment on two threads: each reaches the other, with nothing
// shared left unguarded (the ThreadSanitizer build reports it otherwise).
TEST(Loopback, TheFirstParticipantsMadeAtOnceOnTwoThreads) {
    const std::uint16_t port = Varnix::Testing::ReusablePort();
    Matches matches;  // outlives the reader
    std::unique_ptr<Peer> server;
    // Declared after the server, hence destroyed before it: the client leaves before the
    // participant it reaches.
    std::unique_ptr<Peer> client;
    // Counts both threads in, so neither begins its making before the other is ready.
    std::latch start(2);
    std::thread making([&] {
        start.arrive_and_wait();
        server = std::make_unique<Peer>("AtOnceServer", Server(port), rtps::Time{0, 100000000});
    });
    start.arrive_and_wait();
    client = std::make_unique<Peer>("AtOnceClient", Client(port));
    // The server pointer is written on the other thread; the join makes it readable here.
    making.join();
    ASSERT_NE(server->participant, nullptr);
    ASSERT_NE(client->participant, nullptr);
    TypeSupport type(new RawBytesType("Blob"));
    type.RegisterType(server->participant);
    type.RegisterType(client->participant);
    IDataWriter* writer = server->participant->CreatePublisher({})->CreateDataWriter(
        server->participant->CreateTopic("AtOnce", "Blob", {}), Reliable<DataWriterQos>());
    client->participant->CreateSubscriber({})->CreateDataReader(client->participant->CreateTopic("AtOnce", "Blob", {}),
                                                                Reliable<DataReaderQos>(), &matches);
    EXPECT_TRUE(WaitForMatch(writer, 1));
}

}  // namespace
}  // namespace Varnix::dds
