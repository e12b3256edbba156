// The deletion of readers past the engine's discovery walks, on Fast DDS.
#include "ReaderRetirement.h"

#include <algorithm>

#include <fastdds/dds/core/status/SubscriptionMatchedStatus.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <fastdds/dds/subscriber/qos/SubscriberQos.hpp>

#include "zvdds/RawBytesType.h"

namespace Varnix::dds::fast {
namespace {

using eprosima::fastrtps::types::ReturnCode_t;

// The partition retired readers move to and the barrier's reader lives in: no writer of this system has it.
constexpr const char* kRetiredPartition = "zvdds.retired";
// The topic and type of the barrier's reader, which no writer has either.
constexpr const char* kBarrierTopic = "ZvddsRetirementBarrier";
// How often a batch waits for the walks under way, unmatching after each wait the writers that such a walk matched
// before the reader left their partitions. A walk that starts after a reader left cannot match it, so the second
// wait finds none matched.
constexpr int kUnmatchRounds = 3;

// Moves the reader's own subscriber to the retired partition. The engine then unmatches every writer it knows that
// the reader was matched with (calling the engine-side listener, which no longer calls ours), and no walk that
// starts from now on matches the reader.
void LeavePartitions(DataReader& reader) {
    fdds::SubscriberQos qos = reader.NativeSubscriber()->get_qos();
    qos.partition().clear();
    qos.partition().push_back(kRetiredPartition);
    reader.NativeSubscriber()->set_qos(qos);
}

std::int32_t MatchedWriters(DataReader& reader) {
    fdds::SubscriptionMatchedStatus status;
    return reader.Native()->get_subscription_matched_status(status) == ReturnCode_t::RETCODE_OK ? status.current_count
                                                                                                : 0;
}

}  // namespace

ReaderRetirement::~ReaderRetirement() { Finish(); }

void ReaderRetirement::Finish() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

void ReaderRetirement::StartThread() {
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { Run(); });
    }
}

bool ReaderRetirement::Post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) {
            return false;
        }
        m_jobs.push_back(std::move(job));
        StartThread();
    }
    m_queued.notify_all();
    return true;
}

void ReaderRetirement::Retry() {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) {
            return;
        }
        m_retry = true;
        StartThread();
    }
    m_queued.notify_all();
}

std::vector<std::shared_ptr<ReaderDeletion>> ReaderRetirement::Hand(std::vector<std::unique_ptr<DataReader>> readers) {
    std::vector<std::shared_ptr<ReaderDeletion>> deletions;
    for (std::unique_ptr<DataReader>& reader : readers) {
        auto deletion = std::make_shared<ReaderDeletion>();
        deletion->topicName = reader->GetReaderText();
        deletion->reader = std::move(reader);
        deletions.push_back(std::move(deletion));
    }
    if (deletions.empty()) {
        return deletions;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.insert(m_queue.end(), deletions.begin(), deletions.end());
        StartThread();
    }
    m_queued.notify_all();
    return deletions;
}

DeletionOutcome ReaderRetirement::Wait(
    const std::vector<std::shared_ptr<ReaderDeletion>>& deletions, std::chrono::milliseconds wait,
    const std::function<void(const std::string& topicName, std::chrono::milliseconds waited)>& overdue) {
    std::unique_lock lock(m_mutex);
    const auto pending = [&]() -> const ReaderDeletion* {
        for (const std::shared_ptr<ReaderDeletion>& deletion : deletions) {
            if (!deletion->done) {
                return deletion.get();
            }
        }
        return nullptr;
    };
    const bool waits = m_abandoned == 0;
    if (waits) {
        m_deleted.wait_for(lock, wait, [&] { return pending() == nullptr; });
    }
    if (const ReaderDeletion* late = pending(); late != nullptr) {
        const std::string topicName = late->topicName;
        for (const std::shared_ptr<ReaderDeletion>& deletion : deletions) {
            if (!deletion->done && !deletion->abandoned) {
                deletion->abandoned = true;
                ++m_abandoned;
            }
        }
        lock.unlock();
        m_turns.MarkHeldUp();
        overdue(topicName, waits ? wait : std::chrono::milliseconds(0));
        return DeletionOutcome::Overdue;
    }
    for (const std::shared_ptr<ReaderDeletion>& deletion : deletions) {
        if (!deletion->clean) {
            return DeletionOutcome::Refused;
        }
    }
    return DeletionOutcome::Deleted;
}

bool ReaderRetirement::Holds(const std::string& topicName) {
    std::lock_guard lock(m_mutex);
    const auto ofTopic = [&](const std::shared_ptr<ReaderDeletion>& deletion) {
        return deletion->topicName == topicName;
    };
    return std::any_of(m_queue.begin(), m_queue.end(), ofTopic) || std::any_of(m_batch.begin(), m_batch.end(), ofTopic);
}

void ReaderRetirement::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [&] { return !m_queue.empty() || !m_jobs.empty() || m_retry || m_stopping; });
        if (m_queue.empty() && m_jobs.empty() && !m_retry) {
            m_finished = true;
            return;
        }
        m_retry = false;
        m_batch.assign(m_queue.begin(), m_queue.end());
        m_queue.clear();
        const std::vector<std::shared_ptr<ReaderDeletion>> batch = m_batch;
        std::vector<std::function<void()>> jobs;
        jobs.swap(m_jobs);
        lock.unlock();
        if (!batch.empty()) {
            DeleteBatch(batch);
        }
        lock.lock();
        for (const std::shared_ptr<ReaderDeletion>& deletion : batch) {
            deletion->done = true;
            m_abandoned -= deletion->abandoned ? 1 : 0;
        }
        m_batch.clear();
        m_deleted.notify_all();
        lock.unlock();
        for (const std::function<void()>& job : jobs) {
            job();
        }
        m_afterBatch();
        lock.lock();
    }
}

void ReaderRetirement::DeleteBatch(const std::vector<std::shared_ptr<ReaderDeletion>>& batch) {
    std::vector<DataReader*> matched;
    {
        const EngineTurns::Turn turn(m_turns);
        for (const std::shared_ptr<ReaderDeletion>& deletion : batch) {
            LeavePartitions(*deletion->reader);
            matched.push_back(deletion->reader.get());
        }
    }
    for (int round = 1;; ++round) {
        const EngineTurns::Turn turn(m_turns);
        AwaitWalksUnderWay();
        std::erase_if(matched, [](DataReader* reader) { return MatchedWriters(*reader) == 0; });
        if (matched.empty() || round == kUnmatchRounds) {
            break;
        }
        for (DataReader* reader : matched) {
            LeavePartitions(*reader);
        }
    }
    for (const std::shared_ptr<ReaderDeletion>& deletion : batch) {
        DataReader& reader = *deletion->reader;
        const EngineTurns::Turn turn(m_turns);
        deletion->clean = reader.NativeSubscriber()->delete_datareader(reader.Native()) == ReturnCode_t::RETCODE_OK &&
                          m_participant->delete_subscriber(reader.NativeSubscriber()) == ReturnCode_t::RETCODE_OK;
        if (deletion->clean) {
            deletion->reader.reset();
        } else {
            m_refused.push_back(std::move(deletion->reader));
        }
    }
}

bool ReaderRetirement::MakeBarrier() {
    if (m_barrierSubscriber != nullptr) {
        return true;
    }
    if (m_barrierTopic == nullptr) {
        if (m_participant->register_type(fdds::TypeSupport(
                new EngineType(std::make_shared<RawBytesType>(kBarrierTopic)))) != ReturnCode_t::RETCODE_OK) {
            return false;
        }
        // Without its topic the type stays registered: the engine takes it again alike at the next try, and it goes
        // with the participant.
        m_barrierTopic =
            m_participant->create_topic(kBarrierTopic, kBarrierTopic, m_participant->get_default_topic_qos());
        if (m_barrierTopic == nullptr) {
            return false;
        }
    }
    fdds::SubscriberQos qos = m_participant->get_default_subscriber_qos();
    qos.partition().push_back(kRetiredPartition);
    m_barrierSubscriber = m_participant->create_subscriber(qos, nullptr, fdds::StatusMask::none());
    return m_barrierSubscriber != nullptr;
}

void ReaderRetirement::AwaitWalksUnderWay() {
    if (!MakeBarrier()) {
        return;  // the engine makes no reader: the deletion then waits only as long as the engine's own does
    }
    // Our reader defaults (best effort, volatile, the last sample kept) with room for that one sample.
    DataReaderQos ours;
    ours.resourceLimits.maxSamples = 1;
    ours.resourceLimits.maxInstances = 1;
    ours.resourceLimits.maxSamplesPerInstance = 1;
    fdds::DataReaderQos qos = m_barrierSubscriber->get_default_datareader_qos();
    ApplyPolicies(qos, ours);
    qos.endpoint().history_memory_policy = kMemoryPolicy;
    fdds::DataReader* barrier =
        m_barrierSubscriber->create_datareader(m_barrierTopic, qos, nullptr, fdds::StatusMask::none());
    if (barrier != nullptr) {
        m_barrierSubscriber->delete_datareader(barrier);
    }
}

}  // namespace Varnix::dds::fast
