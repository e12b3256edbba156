// The entities of the layer as Fast DDS objects. Included only by the layer's Fast DDS sources.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>

#include "EngineTurns.h"
#include "zvdds/EngineQos.h"
#include "zvdds/Entities.h"
#include "zvdds/ListenerGate.h"

namespace Varnix::dds::fast {

namespace fdds = eprosima::fastdds::dds;

// The serialized bytes of one received sample, as the engine handed them over.
struct ReceivedBytes {
    std::uint16_t encapsulation = 0;
    std::vector<std::uint8_t> bytes;
};

// How Fast DDS sees one of our types: samples are encoded through it; received samples are not decoded but
// captured as bytes (ReceivedBytes), which the reader offers raw first and decodes only when asked.
class EngineType : public fdds::TopicDataType {
public:
    explicit EngineType(std::shared_ptr<Varnix::dds::TopicDataType> type);
    bool serialize(void* data, eprosima::fastrtps::rtps::SerializedPayload_t* payload) override;
    bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t* payload, void* data) override;
    std::function<std::uint32_t()> getSerializedSizeProvider(void* data) override;
    void* createData() override;
    void deleteData(void* data) override;
    bool getKey(void* data, eprosima::fastrtps::rtps::InstanceHandle_t* handle, bool force_md5) override;

private:
    std::shared_ptr<Varnix::dds::TopicDataType> m_type;
};

rtps::GUID ToGuid(const eprosima::fastrtps::rtps::GUID_t& guid);

class Participant;

class Topic : public ITopic {
public:
    Topic(fdds::Topic* native, std::shared_ptr<Varnix::dds::TopicDataType> type, const Participant* owner)
        : m_native(native),
          m_name(native->get_name()),
          m_typeName(native->get_type_name()),
          m_type(std::move(type)),
          m_owner(owner) {}
    ~Topic() override = default;
    const std::string& GetName() const override { return m_name; }
    const std::string& GetTypeName() const override { return m_typeName; }

    fdds::Topic* Native() const { return m_native; }
    const std::shared_ptr<Varnix::dds::TopicDataType>& Type() const { return m_type; }
    // The type the readers made from now on decode with: a topic taken back gets the type registered then.
    void SetType(std::shared_ptr<Varnix::dds::TopicDataType> type) { m_type = std::move(type); }
    const Participant* Owner() const { return m_owner; }

private:
    fdds::Topic* m_native;
    std::string m_name;
    std::string m_typeName;
    std::shared_ptr<Varnix::dds::TopicDataType> m_type;
    const Participant* m_owner;
};

class DataReader : public IDataReader, public fdds::DataReaderListener {
public:
    DataReader(const Topic& topic, IDataReaderListener* listener);
    ~DataReader() override = default;
    int take_next_sample(void* sample, SampleInfo* info) override;
    std::string GetReaderText() const override { return m_text; }

    // The engine's reader and the engine subscriber that holds it alone.
    void SetNative(fdds::DataReader* native, fdds::Subscriber* subscriber);
    fdds::DataReader* Native() const { return m_native; }
    fdds::Subscriber* NativeSubscriber() const { return m_nativeSubscriber; }
    // The reader calls its listener no more, and no call is under way on another thread when this returns. True
    // when the calling thread is inside a call of the listener.
    bool Unhook();
    // As Unhook, for a reader the engine may still be making: only its own gate closes.
    bool CloseGate() { return m_gate.Close(); }

    void on_data_available(fdds::DataReader* reader) override;
    void on_subscription_matched(fdds::DataReader* reader, const fdds::SubscriptionMatchedStatus& info) override;

private:
    int Decode(ReceivedBytes& received, void* sample);

    fdds::DataReader* m_native = nullptr;
    fdds::Subscriber* m_nativeSubscriber = nullptr;
    std::shared_ptr<Varnix::dds::TopicDataType> m_type;
    ListenerGate<IDataReaderListener> m_gate;
    std::string m_text;
    // Touched only on the thread that runs this reader's listener.
    ReceivedBytes m_received;
    bool m_pending = false;  // m_received holds a sample offered raw and refused, not yet taken
};

// Readers of the same partitions. Each reader sits in an engine subscriber of its own, so that it can leave the
// partitions alone when it is deleted.
class Subscriber : public ISubscriber {
public:
    Subscriber(const fdds::SubscriberQos& qos, Participant* owner) : m_qos(qos), m_owner(owner) {}
    ~Subscriber() override = default;
    IDataReader* CreateDataReader(ITopic* topic, DataReaderQos qos, IDataReaderListener* listener,
                                  std::uint32_t mask) override;
    int DeleteDataReader(IDataReader*& reader) override;

    bool HasReaders();
    // Whether one of its readers reads the topic.
    bool Reads(const Topic& topic);
    // Takes every reader out, for the participant's deletion.
    std::vector<std::unique_ptr<DataReader>> TakeReaders();

private:
    const fdds::SubscriberQos m_qos;
    Participant* const m_owner;
    std::mutex m_mutex;
    std::map<IDataReader*, std::unique_ptr<DataReader>> m_readers;
};

class DataWriter : public IDataWriter {
public:
    // The engine's writer and the engine publisher that made it.
    DataWriter(fdds::DataWriter* native, fdds::Publisher* publisher) : m_native(native), m_nativePublisher(publisher) {}
    ~DataWriter() override = default;
    int Write(void* sample) override;
    std::int32_t MatchedReaders() const override;

    fdds::DataWriter* Native() const { return m_native; }
    fdds::Publisher* NativePublisher() const { return m_nativePublisher; }

private:
    fdds::DataWriter* m_native;
    fdds::Publisher* m_nativePublisher;
};

class Publisher : public IPublisher {
public:
    // `writerDefaults`: the engine's defaults of the publisher's writers, read as it was made, in its turn.
    Publisher(fdds::Publisher* native, const fdds::DataWriterQos& writerDefaults, Participant* owner)
        : m_native(native), m_writerDefaults(writerDefaults), m_owner(owner) {}
    ~Publisher() override = default;
    IDataWriter* CreateDataWriter(ITopic* topic, DataWriterQos qos) override;
    int DeleteDataWriter(IDataWriter*& writer) override;

    fdds::Publisher* Native() const { return m_native; }
    // Whether one of its writers writes the topic.
    bool Writes(const Topic& topic);
    bool HasWriters();
    // Takes the writer out, for its deletion; null when the publisher did not make it.
    std::unique_ptr<DataWriter> TakeWriter(IDataWriter* writer);

private:
    fdds::Publisher* m_native;
    const fdds::DataWriterQos m_writerDefaults;
    Participant* const m_owner;
    std::mutex m_mutex;
    std::map<IDataWriter*, std::unique_ptr<DataWriter>> m_writers;
};

class ReaderRetirement;
struct ReaderDeletion;
enum class DeletionOutcome;

class Participant : public IDomainParticipant, public fdds::DomainParticipantListener {
public:
    explicit Participant(IDomainParticipantListener* listener);
    ~Participant() override;

    int RegisterType(const TypeSupport& type) override;
    // A type only topics whose readers are still being deleted use goes once they have gone.
    int UnregisterType(const std::string& typeName) override;
    ISubscriber* CreateSubscriber(const SubscriberQos& qos) override;
    int DeleteSubscriber(ISubscriber* subscriber) override;
    IPublisher* CreatePublisher(const PublisherQos& qos) override;
    int DeletePublisher(IPublisher* publisher) override;
    ITopic* CreateTopic(const std::string& topicName, const std::string& typeName, const TopicQos& qos) override;
    // A topic only readers still being deleted use goes once they have gone; made again meanwhile, it is taken back.
    int DeleteTopic(ITopic* topic) override;
    rtps::GUID GetGuid() const override;

    // The engine's participant, on the thread that made it, before any other thread reaches it: the engine's defaults
    // of its subscribers, publishers and topics are read then, once.
    void SetNative(fdds::DomainParticipant* native);
    fdds::DomainParticipant* Native() const { return m_native; }
    EngineTurns& Turns() { return m_turns; }
    // The deadline of a caller's call on the participant that waits for the engine (ReaderDeletionWaitSetting).
    static std::chrono::steady_clock::time_point CallDeadline();
    // Tells the listener that `what` waited for the engine from `since` on (OnEngineOverdue).
    void TellOverdue(const std::string& what, std::chrono::steady_clock::time_point since);
    // Runs `make` on the retirement's thread in the participant's turn, and waits for it until the call's deadline,
    // and not at all while the engine holds the participant up (EngineTurns): true when it ran in time. Once the caller
    // has given up (then `giveUp` runs, before this returns and the listener hears of `what`), `make` no longer runs
    // when it gets its turn; when the caller gave up while it ran, `late` runs after it in the same turn and puts away
    // what it made.
    bool MakeInTurn(const std::string& what, std::function<void()> make, std::function<void()> late,
                    const std::function<void()>& giveUp);
    // Makes the engine's subscriber of `qos` with the reader of `topic` behind `reader` as MakeInTurn does: the reader
    // once made; null when the engine refused it or did not make it in time (a reader made later is retired at once).
    std::unique_ptr<DataReader> MakeReader(std::unique_ptr<DataReader> reader, const fdds::SubscriberQos& qos,
                                           const Topic& topic, const DataReaderQos& readerQos, bool listens);
    // The listener hears nothing from now on, and no call is under way on another thread when this returns.
    void Silence();
    // Deletes readers taken out of their subscriber so that no discovery walk of the engine can reach them (see
    // ReaderRetirement.h): 0 when the engine deleted them all, and when they are still being deleted at the deadline
    // of ReaderDeletionWaitSetting (the listener hears of it; they go once the engine lets them); non-zero when the
    // engine refused one. Returns at once when the calling thread is inside a call of one of their listeners (they
    // go once it has returned).
    int DeleteReaders(std::vector<std::unique_ptr<DataReader>> readers);
    // Takes the writer out of its publisher and deletes it on the retirement's thread in its turn (DropRetired),
    // waiting for that until the call's deadline, and not at all while the engine holds the participant up: 0, also
    // when it is deleted only once the engine lets it (the listener hears of it); non-zero when the publisher did not
    // make it.
    int DeleteWriter(Publisher& publisher, IDataWriter* writer);
    // Keeps a writer made late, to be deleted as DeleteWriter does, on the retirement's thread.
    void RetireWriter(std::unique_ptr<DataWriter> writer);
    // Deletes the participant as DomainParticipantFactory::DeleteParticipant says: its readers as DeleteReaders does
    // (after those deleted from within a listener call), then every other entity and the engine's participant, on a
    // thread of their own past the deadline.
    static int Delete(std::unique_ptr<Participant> participant);

    void on_participant_discovery(fdds::DomainParticipant*,
                                  eprosima::fastrtps::rtps::ParticipantDiscoveryInfo&& info) override;
    void on_subscriber_discovery(fdds::DomainParticipant*,
                                 eprosima::fastrtps::rtps::ReaderDiscoveryInfo&& info) override;
    void on_publisher_discovery(fdds::DomainParticipant*,
                                eprosima::fastrtps::rtps::WriterDiscoveryInfo&& info) override;

private:
    // Retires the readers (their listeners get no call from now on) and waits for their deletion, for `wait` at
    // most and not at all from within a call of one of their listeners; the listener hears of a deletion that is
    // overdue. `deletions` takes what was handed over.
    DeletionOutcome RetireReaders(std::vector<std::unique_ptr<DataReader>> readers, std::chrono::milliseconds wait,
                                  std::vector<std::shared_ptr<ReaderDeletion>>& deletions);
    // What is left of the deletion once nothing calls the owner any more: the readers still being deleted, every
    // other entity and the engine's participant. 0 when the engine deleted everything.
    int Teardown();
    // Deletes what waited for retired readers or for the engine, writers first, then publishers, topics and types, as
    // far as the engine lets it.
    void DropRetired();
    // Whether the engine takes `type` in the place of `kept`, of its name, as it does a type alike: without describing
    // itself to peers (whose descriptions the engine compares by their addresses), of the same size.
    static bool Alike(const Varnix::dds::TopicDataType& kept, const Varnix::dds::TopicDataType& type);
    // Whether a topic left to DropRetired is of the type. Under m_mutex.
    bool RetiredTopicsUse(const std::string& typeName) const;
    // Whether a writer left to DropRetired is the publisher's, or writes the topic. Under m_mutex.
    bool RetiredWritersOf(const Publisher& publisher) const;
    bool RetiredWritersWrite(const Topic& topic) const;
    // Whether a reader or writer that is not being deleted uses the topic. Under m_mutex.
    bool InUse(const Topic& topic) const;
    // Waits, holding `lock` on m_mutex between looks, until what DropRetired deletes is `gone`, until `deadline`;
    // false when it is not gone by then.
    bool AwaitRetired(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()>& gone);

    fdds::DomainParticipant* m_native = nullptr;
    // The engine's defaults of the participant's subscribers, publishers and topics (SetNative).
    fdds::SubscriberQos m_subscriberDefaults;
    fdds::PublisherQos m_publisherDefaults;
    fdds::TopicQos m_topicDefaults;
    EngineTurns m_turns;
    IDomainParticipantListener* const m_listener;
    ListenerGate<IDomainParticipantListener> m_gate;  // the discovery notices
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Varnix::dds::TopicDataType>> m_types;
    std::map<ITopic*, std::unique_ptr<Topic>> m_topics;
    std::map<ISubscriber*, std::unique_ptr<Subscriber>> m_subscribers;
    std::map<IPublisher*, std::unique_ptr<Publisher>> m_publishers;
    // Writers being deleted (DeleteWriter) and writers made late; publishers deleted while the engine held the
    // participant up or while writers of theirs were still being deleted: they go once the engine lets them.
    std::vector<std::shared_ptr<DataWriter>> m_retiredWriters;
    std::vector<std::unique_ptr<Publisher>> m_retiredPublishers;
    // Deleted by their owners while readers or writers of theirs were still being deleted: they go after those.
    std::vector<std::unique_ptr<Topic>> m_retiredTopics;
    std::map<std::string, std::shared_ptr<Varnix::dds::TopicDataType>> m_retiredTypes;
    std::condition_variable m_retiredGone;  // DropRetired has run
    std::unique_ptr<ReaderRetirement> m_retirement;
    // The engine's factory, which owns what the engine keeps for the process (its RTPS domain, payload pools and
    // log), held from the participant's deletion until that has ended, also when it ends on a thread of its own after
    // the program's end began (ParticipantTeardown joins those threads then): the engine does not go before such a
    // deletion has ended, whatever the order in which the program's static objects go. That holds only for a
    // participant whose deletion began before the factory went. A participant that is never deleted does not hold it,
    // so that the factory still deletes that one as the program ends.
    std::shared_ptr<fdds::DomainParticipantFactory> m_engine;
};

// Keeps `entity` among those its maker made and returns the handle it is known by.
template <class Handle, class Entity>
Handle* KeepEntity(std::map<Handle*, std::unique_ptr<Entity>>& kept, std::unique_ptr<Entity> entity) {
    Handle* handle = entity.get();
    kept.emplace(handle, std::move(entity));
    return handle;
}

// Sets the partition names of our QoS record of a subscriber or publisher on the engine's record.
template <class Native, class Ours>
void ApplyPartition(Native& native, const Ours& qos) {
    for (const std::string& name : qos.partition.names) {
        native.partition().push_back(name.c_str());
    }
}

}  // namespace Varnix::dds::fast
