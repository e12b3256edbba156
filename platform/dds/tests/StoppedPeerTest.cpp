// Deletions while the peer that holds the writers of the readers' topics is stopped (SIGSTOP) with its TCP
// connection open. Once the socket's buffers are full the engine's send to that peer blocks, and every step of a
// reader's or a participant's deletion sends. The callers still get their answer at the deadline, nothing calls back
// into them afterwards, other participants are made meanwhile, and what their deletions left is deleted once the peer
// reads again or has ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPeers.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/WaitUntil.h"
#include "zvdds/RawBytesType.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using Varnix::Testing::HoldsFor;
using Varnix::Testing::WaitUntil;

constexpr int kTopics = 3;
constexpr auto kDeadline = 300ms;
// What a call may take beyond its deadline on a loaded machine.
constexpr auto kLate = 3s;
// Samples near the largest the TCP transport sends whole: a few fill the socket's buffers.
constexpr std::uint32_t kFloodBytes = 60000;
constexpr const char* kFloodTopic = "StoppedFlood";

std::string TopicName(int i) { return "Stopped" + std::to_string(i); }

// In a process of its own: a participant listening on `port` with a writer of every topic and a reader of the
// flood, which never reads a byte once the process is stopped. It ends when it is killed, or with its parent.
[[noreturn]] void RunWriters(std::uint16_t port) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Peer server("StoppedWriters", Server(port), {0, 100000000});
    TypeSupport blob(new RawBytesType("StoppedBlob"));
    TypeSupport flood(new RawBytesType(kFloodTopic, kFloodBytes + 64));
    if (server.participant == nullptr || blob.RegisterType(server.participant) != 0 ||
        flood.RegisterType(server.participant) != 0) {
        _exit(2);
    }
    IPublisher* publisher = server.participant->CreatePublisher({{{"North"}}});
    for (int i = 0; i < kTopics; ++i) {
        publisher->CreateDataWriter(server.participant->CreateTopic(TopicName(i), "StoppedBlob", {}),
                                    Reliable<DataWriterQos>());
    }
    server.participant->CreateSubscriber({{{"North"}}})
        ->CreateDataReader(server.participant->CreateTopic(kFloodTopic, kFloodTopic, {}), {}, nullptr);
    for (;;) {
        pause();
    }
}

// The writers' process, ended and reaped whatever happens.
class WritersProcess {
public:
    WritersProcess() : m_port(Varnix::Testing::ReusablePort()), m_pid(fork()) {
        if (m_pid == 0) {
            RunWriters(m_port);
        }
    }
    ~WritersProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    WritersProcess(const WritersProcess&) = delete;
    WritersProcess& operator=(const WritersProcess&) = delete;
    std::uint16_t Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }

private:
    const std::uint16_t m_port;
    const pid_t m_pid;
};

// The stopped writers' process and the threads that may be stuck sending to it: they are joined only once the
// process reads again or has ended, also when the test fails early.
class StoppedWriters {
public:
    explicit StoppedWriters(pid_t pid) : m_pid(pid) { kill(m_pid, SIGSTOP); }
    ~StoppedWriters() { Wake(SIGKILL); }
    StoppedWriters(const StoppedWriters&) = delete;
    StoppedWriters& operator=(const StoppedWriters&) = delete;

    // Writes large samples as fast as the writer takes them, on a thread of its own, until the process is woken.
    void Flood(IDataWriter* writer) {
        m_threads.emplace_back([this, writer] {
            RawSample sample;
            sample.body.assign(kFloodBytes, 0x5A);
            while (m_flooding.load()) {
                writer->Write(&sample);
                ++m_written;
            }
        });
    }
    // True once the flood's writes have stopped returning: the socket's buffers are full.
    bool FloodBlocked() {
        return WaitUntil(
            [&] {
                const long written = m_written.load();
                return written > 0 && HoldsFor([&] { return m_written.load() == written; }, 1s);
            },
            30s);
    }
    // Runs `act` on a thread of its own; true when it returned within `limit`.
    bool ReturnsWithin(std::function<void()> act, std::chrono::milliseconds limit) {
        auto returned = std::make_shared<std::atomic<bool>>(false);
        m_threads.emplace_back([act = std::move(act), returned] {
            act();
            *returned = true;
        });
        return WaitUntil([&] { return returned->load(); }, limit);
    }
    // Sends `signal` (SIGCONT: it reads again; SIGKILL: it ends) and joins the threads, which the engine lets go.
    void Wake(int signal) {
        m_flooding = false;
        kill(m_pid, signal);
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
    }

private:
    const pid_t m_pid;
    std::atomic<bool> m_flooding{true};
    std::atomic<long> m_written{0};
    std::vector<std::thread> m_threads;
};

// Hears of overdue deletions, and counts the discovery notices.
class Heard : public Overdue {
public:
    void OnParticipantDiscovery(IDomainParticipant*, const rtps::ParticipantDiscoveryInfo&) override { ++notices; }
    void OnReaderDiscovery(IDomainParticipant*, const rtps::ReaderDiscoveryInfo&) override { ++notices; }
    void OnWriterDiscovery(IDomainParticipant*, const rtps::WriterDiscoveryInfo&) override { ++notices; }
    std::atomic<int> notices{0};
};

// One round: readers of the first `readerCount` topics and a writer of the flood on the readers' participant, the
// writers' process stopped and the flood stuck; then the readers, their topics and the participant are deleted, another
// participant is made and deleted, and the process is woken with `wake`.
void DeleteWhileStopped(const WritersProcess& writers, int wake, int readerCount) {
    ASSERT_GT(writers.Pid(), 0);
    Heard heard;
    Peer readers("StoppedReaders", Client(writers.Port()), {0, 100000000}, &heard);
    ASSERT_NE(readers.participant, nullptr);
    TypeSupport blob(new RawBytesType("StoppedBlob"));
    TypeSupport flood(new RawBytesType(kFloodTopic, kFloodBytes + 64));
    ASSERT_EQ(blob.RegisterType(readers.participant), 0);
    ASSERT_EQ(flood.RegisterType(readers.participant), 0);
    ISubscriber* subscriber = readers.participant->CreateSubscriber({{{"North"}}});
    Matches matches;
    std::vector<ITopic*> topics;
    std::vector<IDataReader*> readersOfTopics;
    for (int i = 0; i < readerCount; ++i) {
        topics.push_back(readers.participant->CreateTopic(TopicName(i), "StoppedBlob", {}));
        readersOfTopics.push_back(subscriber->CreateDataReader(topics.back(), Reliable<DataReaderQos>(), &matches));
        ASSERT_NE(readersOfTopics.back(), nullptr);
    }
    IDataWriter* flooding = readers.participant->CreatePublisher({{{"North"}}})
                                ->CreateDataWriter(readers.participant->CreateTopic(kFloodTopic, kFloodTopic, {}), {});
    ASSERT_NE(flooding, nullptr);
    ASSERT_TRUE(
        WaitUntil([&] { return matches.matched.load() == readerCount && flooding->MatchedReaders() == 1; }, 30s));

    // The makings above keep the product's wait, which a loaded machine may need; the deletions wait the short one.
    Varnix::Testing::ScopedSetting deadline(ReaderDeletionWaitSetting(), kDeadline);
    StoppedWriters stopped(writers.Pid());
    stopped.Flood(flooding);
    ASSERT_TRUE(stopped.FloodBlocked());
    // Each unsubscribe returns at its deadline; those after the first do not wait for the one the engine holds.
    for (int i = 0; i < readerCount; ++i) {
        const auto unsubscribe = [&, i] {
            EXPECT_EQ(subscriber->DeleteDataReader(readersOfTopics[i]), 0);
            EXPECT_EQ(readers.participant->DeleteTopic(topics[i]), 0);
        };
        EXPECT_TRUE(stopped.ReturnsWithin(unsubscribe, kDeadline + kLate)) << TopicName(i);
    }
    EXPECT_EQ(heard.calls.Calls().size(), static_cast<std::size_t>(readerCount)) << "each overdue deletion is told";
    // The session goes: so does its participant, with the flood's writer, as far as the engine lets it.
    const auto deleteParticipant = [&] {
        EXPECT_EQ(DomainParticipantFactory::GetInstance()->DeleteParticipant(readers.participant), 0);
    };
    EXPECT_TRUE(stopped.ReturnsWithin(deleteParticipant, kDeadline + kLate));
    EXPECT_FALSE(DomainParticipantFactory::AwaitParticipantDeletions(0ms)) << "the deletion waits for the peer";
    // It waits in steps that hold nothing of the process's other participants: another one is made meanwhile.
    {
        Peer later("StoppedLater", Server(Varnix::Testing::ReusablePort()));
        EXPECT_NE(later.participant, nullptr) << "a participant made while another's deletion waits for its peer";
    }
    const int notices = heard.notices.load();
    stopped.Wake(wake);
    EXPECT_TRUE(DomainParticipantFactory::AwaitParticipantDeletions(30s)) << "what was left is deleted";
    // Nothing calls back once deleted, while the engine unmatches the readers and the peer comes back or goes.
    EXPECT_EQ(matches.unmatched.load(), 0);
    EXPECT_EQ(heard.notices.load(), notices);
    EXPECT_EQ(heard.calls.Calls().size(), static_cast<std::size_t>(readerCount));
}

TEST(StoppedPeer, DeletionsReturnAtTheirDeadlineAndFinishOnceThePeerReadsAgainOrEnds) {
    struct Case {
        const char* name;
        int wake;
        int readers;
    };
    const Case cases[] = {{"the peer reads again", SIGCONT, kTopics},
                          {"the peer ends", SIGKILL, kTopics},
                          {"no reader, the peer reads again", SIGCONT, 0}};
    // Every writers' process is made before this process's engine starts its threads.
    WritersProcess writers[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_NO_FATAL_FAILURE(DeleteWhileStopped(writers[i], cases[i].wake, cases[i].readers));
    }
}

}  // namespace
}  // namespace Varnix::dds
