// How the readers of one participant are deleted. Included only by the layer's Fast DDS sources.
//
// Fast DDS 2.9 deletes a reader by first setting its engine-side listener to null and only then taking it off the
// participant's list of readers. Its discovery walks that list under a shared lock and, when it matches a writer
// with a reader or unmatches one, tests the reader's listener and calls it without the reader's lock: a deletion
// that falls between the test and the call kills the process. So a reader is retired before the engine deletes
// it: it stops calling its listener, moves to a partition no writer has (from then on no walk matches it), and
// the deletion waits, by taking the list's lock exclusively, until the walks that were under way have ended;
// writers that such a walk matched meanwhile are unmatched again the same way. Only a reader that no walk can
// reach any more is deleted. Out of reach of this: a writer whose partition patterns match any name ("*"), and a
// writer of the reader's topic with QoS the reader cannot take, which the walk reports to the reader whatever the
// partitions; the controllers' writers are neither.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineTurns.h"
#include "FastDdsEntities.h"

namespace Varnix::dds::fast {

// The deletion of one retired reader, shared by the thread that asked for it and the one that carries it out.
struct ReaderDeletion {
    std::unique_ptr<DataReader> reader;
    std::string topicName;
    bool done = false;       // the engine deleted the reader, or refused to
    bool clean = true;       // and refused nothing
    bool abandoned = false;  // the thread that asked for it stopped waiting before it was done
};

// How a wait for deletions ended: all done and clean, all done but one refused by the engine, or some not done by
// the deadline (they are carried out once the engine lets them).
enum class DeletionOutcome { Deleted, Refused, Overdue };

// Deletes the retired readers of one participant on a thread of its own, a batch at a time, each engine call in its
// turn (EngineTurns.h); the participant's other engine work that the engine may hold up (making its readers and
// writers, deleting its writers) runs there too, between the batches.
//
// The engine may hold a deletion up for as long as a peer stops reading: every step sends to the participant's
// peers, and its TCP send blocks once the socket's buffers are full. So a thread that asks for a deletion waits
// only until its deadline; the retired reader, whose listener no longer gets calls, stays here until the engine
// lets it go.
class ReaderRetirement {
public:
    // `afterBatch` runs on the retirement's thread, without its lock, after each batch of deletions and jobs.
    ReaderRetirement(fdds::DomainParticipant* participant, EngineTurns& turns, std::function<void()> afterBatch)
        : m_participant(participant), m_turns(turns), m_afterBatch(std::move(afterBatch)) {}
    // Finishes. The barrier's entities are left to the participant's own deletion, after which the readers the engine
    // refused to delete can go too: delete the retirement after them.
    ~ReaderRetirement();
    ReaderRetirement(const ReaderRetirement&) = delete;
    ReaderRetirement& operator=(const ReaderRetirement&) = delete;

    // Hands over readers whose listeners no longer get calls (DataReader::Unhook).
    std::vector<std::shared_ptr<ReaderDeletion>> Hand(std::vector<std::unique_ptr<DataReader>> readers);
    // Waits until the deletions are done, for `wait` at most, and not at all while deletions handed over earlier are
    // overdue (they go first, and the engine holds them up). When they are not done in time, `overdue` hears which
    // topic's reader is still waiting and how long this call waited, and the call returns: the engine may be in a
    // discovery walk that could reach a reader deleted now, or sending to a peer that reads nothing.
    DeletionOutcome Wait(
        const std::vector<std::shared_ptr<ReaderDeletion>>& deletions, std::chrono::milliseconds wait,
        const std::function<void(const std::string& topicName, std::chrono::milliseconds waited)>& overdue);
    // Whether a reader of the topic is still to be deleted.
    bool Holds(const std::string& topicName);
    // Runs `job` on the retirement's thread after the deletions handed over before it; it takes its own turns. False,
    // running nothing, once the retirement has finished.
    bool Post(std::function<void()> job);
    // Runs `afterBatch` once more, also when nothing is handed over: what waited for the engine is tried again.
    void Retry();
    // Deletes all that was handed over, those handed over from within a listener (waited for by no one) and those
    // overdue included, and ends the thread: from then on the retirement touches none of the participant's entities.
    void Finish();

private:
    void Run();
    // Starts the thread unless it runs; under m_mutex.
    void StartThread();
    void DeleteBatch(const std::vector<std::shared_ptr<ReaderDeletion>>& batch);
    // Returns once the discovery walks under way at the call have ended: a reader made and deleted takes the
    // lock of the participant's reader list exclusively, twice.
    void AwaitWalksUnderWay();
    bool MakeBarrier();

    fdds::DomainParticipant* const m_participant;
    EngineTurns& m_turns;
    const std::function<void()> m_afterBatch;
    fdds::Topic* m_barrierTopic = nullptr;
    fdds::Subscriber* m_barrierSubscriber = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_deleted;
    std::deque<std::shared_ptr<ReaderDeletion>> m_queue;
    std::vector<std::shared_ptr<ReaderDeletion>> m_batch;  // the batch the thread is deleting
    std::vector<std::function<void()>> m_jobs;
    int m_abandoned = 0;  // deletions not done that their waiters stopped waiting for
    bool m_retry = false;
    bool m_stopping = false;
    bool m_finished = false;  // the thread has ended, or Finish found none
    // Readers the engine refused to delete: it may still be in a call of theirs. Touched by the thread alone.
    std::vector<std::unique_ptr<DataReader>> m_refused;
    std::thread m_thread;  // started with the first reader handed over
};

}  // namespace Varnix::dds::fast
