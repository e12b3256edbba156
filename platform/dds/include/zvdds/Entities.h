// The DDS entities a participant makes: topics, subscribers with their readers, publishers with their
// writers, and the listeners through which the engine reports to their owners.
//
// Ownership: every entity belongs to the entity that made it and is deleted through it (a reader through its
// subscriber, a subscriber or topic through its participant); delete readers and writers before their
// subscriber or publisher, and those and the topics before the participant. Result codes are int, 0 for
// success; creations answer null on failure.
//
// Threads: listener calls come on the engine's threads. Deleting a reader (alone, or with its participant) stops
// its listener calls and waits for those running on other threads; it then waits until the engine's discovery work
// under way on the participant's readers has ended, which may be calling any of their listeners (ReaderRetirement.h
// in the layer's sources says why). So never delete a reader while holding a lock that a reader listener of its
// participant takes. A reader deleted from within its own listener call is deleted once that call has returned.
// The wait for the engine ends at the deadline of ReaderDeletionWaitSetting, since the engine may hold a deletion up
// for as long as a peer stops reading (its TCP send blocks once the socket's buffers are full): the reader, whose
// listener gets no call any more, is then deleted once the engine lets it, and so are its topic and a type only such
// topics use, once their owners have deleted them.
//
// The engine's calls that make or delete something of one participant run one at a time, whatever thread makes them
// (EngineTurns.h in the layer's sources says why). A call on a participant whose engine holds such a call up, or
// holds up the call itself (a reader's or writer's making or deletion, which it tells the participant's peers), waits
// for it no longer than a reader's deletion waits (ReaderDeletionWaitSetting), and not at all while an earlier wait
// for the same call has run out: what makes something then fails (null, non-zero), and what deletes something is
// carried out once the engine lets it and answers 0 (a writer so deleted must not be written to; its publisher and
// topic, once their owners delete them, go after it). The participant's listener hears of each such call
// (OnEngineOverdue). A making whose caller has given up makes nothing from then on, and touches nothing the caller
// deletes afterwards; a reader or writer the engine was already making then is deleted once made (the reader's
// listener gets no call). The engine may call a reader's OnSubscriptionMatched inside a making on its participant (the
// reader's own, for the writers it already knows, or that of a writer it matches), while the participant's turn is
// held: a listener that makes or deletes something on the same participant from that call waits out the deadline and
// fails (and the making that called it may fail with it); leave such work to another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "zvdds/Qos.h"
#include "zvdds/Rtps.h"
#include "zvdds/TopicDataType.h"

namespace Varnix::dds {

class IDataReader;
class IDomainParticipant;

struct SubscriptionMatchedStatus {
    std::int32_t totalCount = 0;
    std::int32_t totalCountChange = 0;
    std::int32_t currentCount = 0;
    std::int32_t currentCountChange = 0;  // +1 a writer matched, -1 a matched writer went
};

struct SampleInfo {
    bool validData = false;
};

// Receives a reader's samples. The engine offers each sample first to OnDataAvailableImprove with its
// serialized bytes as received (the 4-byte encapsulation header, then the body): true means the listener has
// consumed it. After false the sample waits in the reader, and OnDataAvailable is called, in which the
// listener takes it with IDataReader::take_next_sample (decoded by the reader's type); a sample not taken
// there is dropped.
class IDataReaderListener {
public:
    virtual ~IDataReaderListener() = default;
    virtual void OnDataAvailable(IDataReader* reader) {}
    virtual void OnSubscriptionMatched(IDataReader* reader, const SubscriptionMatchedStatus& status) {}
    virtual bool OnDataAvailableImprove(const std::uint8_t* bytes, std::uint32_t length) { return false; }
};

// Discovery notices of a participant, and the deletions of its readers that wait longer than they should; each
// only reports, the defaults do nothing.
class IDomainParticipantListener {
public:
    virtual ~IDomainParticipantListener() = default;
    virtual void OnParticipantDiscovery(IDomainParticipant* participant, const rtps::ParticipantDiscoveryInfo& info) {}
    virtual void OnReaderDiscovery(IDomainParticipant* participant, const rtps::ReaderDiscoveryInfo& info) {}
    virtual void OnWriterDiscovery(IDomainParticipant* participant, const rtps::WriterDiscoveryInfo& info) {}
    // The deletion of a reader of the topic has waited `waited` (at most ReaderDeletionWaitSetting) for the engine,
    // which still holds it up (discovery work on the participant's readers, or a send to a peer that reads nothing),
    // and returns: the reader, which calls its listener no more, is deleted once the engine lets it. Called once per
    // deletion, on the deleting thread; `waited` is 0 when an earlier deletion is still held up.
    virtual void OnReaderDeletionOverdue(IDomainParticipant* participant, const std::string& topicName,
                                         std::chrono::milliseconds waited) {}
    // A call on the participant (or, with a null participant, the making of this listener's participant) waited
    // `waited` for the engine, which holds such calls up: `what` says which call, and whether it failed or is
    // carried out once the engine lets it. Called on the calling thread, after the call's own work.
    virtual void OnEngineOverdue(IDomainParticipant* participant, const std::string& what,
                                 std::chrono::milliseconds waited) {}
};

// How long a call waits for the engine before it returns: a setting the product gives and a test may replace.
class EngineWait {
public:
    explicit EngineWait(std::chrono::milliseconds deadline) : m_deadline(deadline) {}
    std::chrono::milliseconds Get() const {
        std::lock_guard lock(m_mutex);
        return m_deadline;
    }
    void Set(std::chrono::milliseconds deadline) {
        std::lock_guard lock(m_mutex);
        m_deadline = deadline;
    }

private:
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_deadline;
};

// How long the making or deletion of a reader, the deletion of a participant, and any other call on a participant
// that the engine holds up wait for the engine (5 s) before they return and the rest goes on without the caller (for a
// reader's deletion the participant's listener hears of it: OnReaderDeletionOverdue; for the others: OnEngineOverdue).
EngineWait& ReaderDeletionWaitSetting();
// How long the making of a participant waits for the engine (10 s): DomainParticipantFactory::CreateParticipant.
EngineWait& ParticipantCreationWaitSetting();

class ITopic {
public:
    virtual const std::string& GetName() const = 0;
    virtual const std::string& GetTypeName() const = 0;

protected:
    virtual ~ITopic() = default;
};

class IDataReader {
public:
    // Takes the next sample into `sample`, an object of the reader's type (TopicDataType::CreateData):
    // 0 when one was taken, non-zero when none was there or its bytes did not decode (it is then dropped).
    // A reader with a listener is taken only inside its OnDataAvailable.
    virtual int take_next_sample(void* sample, SampleInfo* info) = 0;
    // A text naming the reader in log lines: its topic.
    virtual std::string GetReaderText() const = 0;

protected:
    virtual ~IDataReader() = default;
};

class IDataWriter {
public:
    // Encodes and sends one sample of the writer's type: 0 when sent (for a reliable writer: queued for every
    // matched reader), non-zero when it did not encode or found no room in time.
    virtual int Write(void* sample) = 0;
    // Readers matched now.
    virtual std::int32_t MatchedReaders() const = 0;

protected:
    virtual ~IDataWriter() = default;
};

class ISubscriber {
public:
    // Null when the topic belongs to another participant or the engine refuses the reader. The listener (may
    // be null) hears of samples and matches whatever the mask.
    virtual IDataReader* CreateDataReader(ITopic* topic, DataReaderQos qos, IDataReaderListener* listener,
                                          std::uint32_t mask = kStatusMaskAll) = 0;
    // Deletes the reader (see Threads above) and nulls the pointer; non-zero for a reader this subscriber did not
    // make (nothing changes) or one the engine refused to delete (the pointer is nulled all the same).
    virtual int DeleteDataReader(IDataReader*& reader) = 0;

protected:
    virtual ~ISubscriber() = default;
};

class IPublisher {
public:
    // Null when the topic belongs to another participant or the engine refuses the writer.
    virtual IDataWriter* CreateDataWriter(ITopic* topic, DataWriterQos qos) = 0;
    // Deletes the writer and nulls the pointer; non-zero for a writer this publisher did not make (nothing changes).
    // One the engine refuses to delete is tried again after each of the participant's deletions, and goes with the
    // participant at the latest.
    virtual int DeleteDataWriter(IDataWriter*& writer) = 0;

protected:
    virtual ~IPublisher() = default;
};

class IDomainParticipant {
public:
    // See TypeSupport::RegisterType.
    virtual int RegisterType(const TypeSupport& type) = 0;
    // Non-zero when no type has the name or a topic still uses it. A type that only topics still waiting for their
    // readers' deletion use goes once they have gone; a type of its name registered meanwhile is registered at once
    // when it is alike, else once it has gone (waited for as long as a reader's deletion waits).
    virtual int UnregisterType(const std::string& typeName) = 0;

    virtual ISubscriber* CreateSubscriber(const SubscriberQos& qos) = 0;
    virtual int DeleteSubscriber(ISubscriber* subscriber) = 0;  // non-zero, deleting nothing, while it has readers
    virtual IPublisher* CreatePublisher(const PublisherQos& qos) = 0;
    // Non-zero while it has writers; writers still being deleted past their deadline do not count (it goes after them).
    virtual int DeletePublisher(IPublisher* publisher) = 0;
    // Null when the type name is not registered or the topic exists already. A topic deleted while readers still
    // being deleted use it is taken back when made again with its type name and QoS; made otherwise, it is waited for
    // as long as a reader's deletion waits (ReaderDeletionWaitSetting).
    virtual ITopic* CreateTopic(const std::string& topicName, const std::string& typeName, const TopicQos& qos) = 0;
    // Non-zero while readers or writers use it. Readers and writers still being deleted past their deadline do not
    // count: the topic goes once they have gone (or is taken back by CreateTopic).
    virtual int DeleteTopic(ITopic* topic) = 0;

    virtual rtps::GUID GetGuid() const = 0;

protected:
    virtual ~IDomainParticipant() = default;
};

}  // namespace Varnix::dds
