// The participant factory and the participant on Fast DDS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/rtps/transport/TCPv4TransportDescriptor.h>
#include <fastrtps/attributes/LibrarySettingsAttributes.h>
#include <fastrtps/utils/IPLocator.h>
#include <fastrtps/xmlparser/XMLProfileManager.h>

#include "DialedConnections.h"
#include "FastDdsEntities.h"
#include "ParticipantTeardown.h"
#include "ReaderRetirement.h"
#include "zvdds/DomainParticipantFactory.h"
#include "zvdds/Transport.h"

namespace Varnix::dds {
namespace {

using eprosima::fastdds::rtps::TCPv4TransportDescriptor;
using eprosima::fastrtps::rtps::IPLocator;
namespace fdds = eprosima::fastdds::dds;

bool IsDottedIpv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Whether a TCP listener could take the port now: the engine itself starts even when it cannot listen.
bool PortIsFree(const std::string& address, std::uint16_t port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const int reuse = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.empty() ? "0.0.0.0" : address.c_str(), &where.sin_addr);
    const bool free =
        bind(probe, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0 && listen(probe, 1) == 0;
    close(probe);
    return free;
}

// The local address through which the system routes to `host`; empty when there is no route. Connecting a
// UDP socket sends nothing.
std::string LocalAddressTowards(const std::string& host, std::uint16_t port) {
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return {};
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &peer.sin_addr);
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    char text[INET_ADDRSTRLEN] = {};
    const bool found = connect(probe, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
                       inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)) != nullptr;
    close(probe);
    return found ? text : std::string();
}

// The engine's transport for one of our TCP configurations; null when the configuration cannot be used.
std::shared_ptr<TCPv4TransportDescriptor> MakeTcpTransport(const rtps::TCPTransportConfig& config,
                                                           fdds::DomainParticipantQos& native) {
    auto transport = std::make_shared<TCPv4TransportDescriptor>();
    transport->enable_tcp_nodelay = config.noDelay;
    std::string interface = config.interfaceAddress;
    if (!interface.empty() && !IsDottedIpv4(interface)) {
        return nullptr;
    }
    if (config.listeningPort != 0) {
        if (!PortIsFree(interface, config.listeningPort)) {
            return nullptr;
        }
        transport->add_listener_port(config.listeningPort);
    }
    if (!config.host.empty()) {
        if (!IsDottedIpv4(config.host) || config.port == 0) {
            return nullptr;
        }
        if (interface.empty() && config.listeningPort == 0) {
            // A client that announced every interface would not be found again by a peer that it reached
            // through one of them.
            interface = LocalAddressTowards(config.host, config.port);
        }
        eprosima::fastrtps::rtps::Locator_t peer;
        peer.kind = LOCATOR_KIND_TCPv4;
        IPLocator::setIPv4(peer, config.host);
        IPLocator::setPhysicalPort(peer, config.port);
        native.wire_protocol().builtin.initialPeersList.push_back(peer);
    }
    if (!config.announcedAddress.empty()) {
        if (config.listeningPort == 0 || !IsDottedIpv4(config.announcedAddress)) {
            return nullptr;
        }
        // What was measured: with Fast DDS 2.9, a client that reached such a server through a forwarder also
        // connected to where the server announced it listens, and now and then deadlocked as it replaced one of
        // the two connections: the thread holding the transport's lock joins the connection's receive thread,
        // which waits for that lock (a plug-in's failover test hung in 2 of 36 runs; a session on the second
        // member of the simulated pair hung at once). Announcing where the client reached it leaves it one
        // connection. Logical ports stay 0: the engine gives each list its own.
        eprosima::fastrtps::rtps::Locator_t announced;
        announced.kind = LOCATOR_KIND_TCPv4;
        IPLocator::setIPv4(announced, config.announcedAddress);
        IPLocator::setPhysicalPort(announced, config.announcedPort != 0 ? config.announcedPort : config.listeningPort);
        native.wire_protocol().builtin.metatrafficUnicastLocatorList.push_back(announced);
        native.wire_protocol().default_unicast_locator_list.push_back(announced);
    }
    if (!interface.empty()) {
        transport->interfaceWhiteList.push_back(interface);
    }
    return transport;
}

// Adds the transports the locators name to the engine's QoS; false when one is unknown or unusable.
bool AddTransports(const DomainParticipantQos& qos, fdds::DomainParticipantQos& native) {
    std::set<std::string> names;
    for (const auto* list : {&qos.discovery.initialPeers, &qos.defaultUnicastLocators}) {
        for (const rtps::Locator& locator : *list) {
            if (locator.kind == rtps::kLocatorKindTcpV4) {
                names.insert(locator.transportName);
            }
        }
    }
    for (const std::string& name : names) {
        const auto config =
            std::dynamic_pointer_cast<const rtps::TCPTransportConfig>(rtps::TransportStack::GetInstance()->Find(name));
        const auto transport = config ? MakeTcpTransport(*config, native) : nullptr;
        if (!transport) {
            return false;
        }
        native.transport().user_transports.push_back(transport);
    }
    return !names.empty();
}

// How often a participant whose first exchange with a peer stalled is made again before the last one is kept: on one
// processor about 1 participant made in 8 stalls so (10 in 80; DialedConnections.h).
constexpr int kCreationTries = 8;

// The engine's participant, or null when the engine refuses it. One whose connection to a peer stalled in its first
// exchange (DialedConnections.h) finds no peer for its whole life: it is deleted, before anything is made on it,
// and made again (kept when the engine refuses to delete it).
fdds::DomainParticipant* CreateReachingPeers(fdds::DomainId_t domainId, const fdds::DomainParticipantQos& native,
                                             fdds::DomainParticipantListener* listener) {
    fdds::DomainParticipantFactory* engine = fdds::DomainParticipantFactory::get_instance();
    // Discovery notices reach the participant's listener whatever its mask; the mask stays empty so that every
    // sample goes to its reader's own listener.
    const fdds::StatusMask mask = fdds::StatusMask::none();
    for (int tries = 1;; ++tries) {
        std::vector<fast::DialedConnections> dialed;
        for (const eprosima::fastrtps::rtps::Locator_t& peer : native.wire_protocol().builtin.initialPeersList) {
            dialed.emplace_back(IPLocator::toIPv4string(peer), IPLocator::getPhysicalPort(peer));
        }
        fdds::DomainParticipant* created = engine->create_participant(domainId, native, listener, mask);
        const bool stalled = std::any_of(dialed.begin(), dialed.end(), [](const fast::DialedConnections& connections) {
            return connections.StalledHandshakes() > 0;
        });
        if (created == nullptr || !stalled || tries == kCreationTries) {
            return created;
        }
        created->set_listener(nullptr);
        if (engine->delete_participant(created) != eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK) {
            created->set_listener(listener, mask);
            return created;
        }
    }
}

}  // namespace

ReaderDeletionWait& ReaderDeletionWaitSetting() {
    static ReaderDeletionWait setting;
    return setting;
}

DomainParticipantFactory* DomainParticipantFactory::GetInstance() {
    static DomainParticipantFactory* const instance = new DomainParticipantFactory();
    return instance;
}

void DomainParticipantFactory::SendLocalSamplesThroughTransports() {
    eprosima::fastrtps::LibrarySettingsAttributes settings;
    settings.intraprocess_delivery = eprosima::fastrtps::INTRAPROCESS_OFF;
    eprosima::fastrtps::xmlparser::XMLProfileManager::library_settings(settings);
}

IDomainParticipant* DomainParticipantFactory::CreateParticipant(std::uint32_t domainId, const DomainParticipantQos& qos,
                                                                IDomainParticipantListener* listener,
                                                                std::uint32_t /*mask*/) {
    fdds::DomainParticipantFactory* engine = fdds::DomainParticipantFactory::get_instance();
    fdds::DomainParticipantQos native = engine->get_default_participant_qos();
    native.name(qos.name);
    auto& discovery = native.wire_protocol().builtin.discovery_config;
    discovery.leaseDuration = {qos.discovery.leaseDuration.seconds, qos.discovery.leaseDuration.nanosec};
    discovery.leaseDuration_announcementperiod = {qos.discovery.announcementPeriod.seconds,
                                                  qos.discovery.announcementPeriod.nanosec};
    if (qos.guidPrefix != std::array<std::uint8_t, 12>{}) {
        std::copy(qos.guidPrefix.begin(), qos.guidPrefix.end(), native.wire_protocol().prefix.value);
    }
    native.transport().use_builtin_transports = false;
    if (!AddTransports(qos, native)) {
        return nullptr;
    }
    auto participant = std::make_unique<fast::Participant>(listener);
    fdds::DomainParticipant* created =
        CreateReachingPeers(static_cast<fdds::DomainId_t>(domainId), native, participant.get());
    if (created == nullptr) {
        return nullptr;
    }
    participant->SetNative(created);
    return participant.release();
}

int DomainParticipantFactory::DeleteParticipant(IDomainParticipant*& participant) {
    auto* ours = dynamic_cast<fast::Participant*>(participant);
    if (ours == nullptr) {
        return 1;
    }
    participant = nullptr;
    return fast::Participant::Delete(std::unique_ptr<fast::Participant>(ours));
}

bool DomainParticipantFactory::AwaitParticipantDeletions(std::chrono::milliseconds wait) {
    return fast::AwaitTeardowns(std::chrono::steady_clock::now() + wait);
}

namespace fast {

using eprosima::fastrtps::types::ReturnCode_t;

rtps::GUID ToGuid(const eprosima::fastrtps::rtps::GUID_t& guid) {
    rtps::GUID ours;
    std::copy(std::begin(guid.guidPrefix.value), std::end(guid.guidPrefix.value), ours.prefix.begin());
    std::copy(std::begin(guid.entityId.value), std::end(guid.entityId.value), ours.entityId.begin());
    return ours;
}

Participant::Participant(IDomainParticipantListener* listener) : m_listener(listener), m_gate(listener) {}

Participant::~Participant() = default;

void Participant::SetNative(fdds::DomainParticipant* native) {
    m_native = native;
    m_retirement = std::make_unique<ReaderRetirement>(native, [this] { DropRetired(); });
}

EngineType::EngineType(std::shared_ptr<Varnix::dds::TopicDataType> type) : m_type(std::move(type)) {
    setName(m_type->GetName().c_str());
    m_typeSize = m_type->GetMaxSerializedSize();
    m_isGetKeyDefined = false;
    auto_fill_type_object(m_type->GetTypeObjectFlag());
    auto_fill_type_information(m_type->GetTypeInfomationFlag());
}

bool EngineType::serialize(void* data, eprosima::fastrtps::rtps::SerializedPayload_t* payload) {
    rtps::SerializedPayload ours{payload->encapsulation, payload->length, payload->data, payload->max_size};
    if (!m_type->Serialize(data, &ours) || ours.length > payload->max_size) {
        return false;
    }
    payload->encapsulation = ours.encapsulation;
    payload->length = ours.length;
    return true;
}

bool EngineType::deserialize(eprosima::fastrtps::rtps::SerializedPayload_t* payload, void* data) {
    auto& received = *static_cast<ReceivedBytes*>(data);
    received.encapsulation = payload->encapsulation;
    received.bytes.assign(payload->data, payload->data + payload->length);
    return true;
}

std::function<std::uint32_t()> EngineType::getSerializedSizeProvider(void* data) {
    return m_type->GetSerializedSizeProvider(data);
}

void* EngineType::createData() { return new ReceivedBytes(); }

void EngineType::deleteData(void* data) { delete static_cast<ReceivedBytes*>(data); }

bool EngineType::getKey(void*, eprosima::fastrtps::rtps::InstanceHandle_t*, bool) { return false; }

int Participant::RegisterType(const TypeSupport& type) {
    std::unique_lock lock(m_mutex);
    const std::string& name = type.GetTypeName();
    const auto found = m_types.find(name);
    if (found != m_types.end()) {
        return found->second == type.shared() ? 0 : 1;
    }
    const auto registered = [&] {
        return m_native->register_type(fdds::TypeSupport(new EngineType(type.shared()))) == ReturnCode_t::RETCODE_OK;
    };
    // The engine takes a type alike under the name of one that topics still waiting for their readers' deletion
    // use, but no other: that one is waited for, as long as a reader's deletion waits.
    if (!registered() && (m_retiredTypes.count(name) == 0 ||
                          !AwaitRetired(lock, [&] { return m_retiredTypes.count(name) == 0; }) || !registered())) {
        return 1;
    }
    m_types.emplace(name, type.shared());
    return 0;
}

int Participant::UnregisterType(const std::string& typeName) {
    std::lock_guard lock(m_mutex);
    const bool used = std::any_of(m_topics.begin(), m_topics.end(),
                                  [&](const auto& topic) { return topic.second->GetTypeName() == typeName; });
    const auto type = m_types.find(typeName);
    if (used || type == m_types.end()) {
        return 1;
    }
    if (RetiredTopicsUse(typeName)) {
        m_retiredTypes.insert(m_types.extract(type));
        return 0;
    }
    if (m_native->unregister_type(typeName) != ReturnCode_t::RETCODE_OK) {
        return 1;
    }
    m_types.erase(type);
    return 0;
}

ISubscriber* Participant::CreateSubscriber(const SubscriberQos& qos) {
    fdds::SubscriberQos native = m_native->get_default_subscriber_qos();
    ApplyPartition(native, qos);
    std::lock_guard lock(m_mutex);
    return KeepEntity(m_subscribers, std::make_unique<Subscriber>(native, this));
}

int Participant::DeleteSubscriber(ISubscriber* subscriber) {
    std::lock_guard lock(m_mutex);
    const auto found = m_subscribers.find(subscriber);
    if (found == m_subscribers.end() || found->second->HasReaders()) {
        return 1;
    }
    m_subscribers.erase(found);
    return 0;
}

IPublisher* Participant::CreatePublisher(const PublisherQos& qos) {
    fdds::PublisherQos native = m_native->get_default_publisher_qos();
    ApplyPartition(native, qos);
    fdds::Publisher* created = m_native->create_publisher(native, nullptr, fdds::StatusMask::none());
    if (created == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    return KeepEntity(m_publishers, std::make_unique<Publisher>(created, this));
}

int Participant::DeletePublisher(IPublisher* publisher) {
    std::lock_guard lock(m_mutex);
    return DeleteEntity(m_publishers, publisher,
                        [this](fdds::Publisher* native) { return m_native->delete_publisher(native); });
}

ITopic* Participant::CreateTopic(const std::string& topicName, const std::string& typeName, const TopicQos& qos) {
    std::unique_lock lock(m_mutex);
    const auto type = m_types.find(typeName);
    if (type == m_types.end()) {
        return nullptr;
    }
    fdds::TopicQos native = m_native->get_default_topic_qos();
    ApplyPolicies(native, qos);
    // The engine keeps a topic whose readers are still being deleted, and makes no other of its name meanwhile: one
    // alike is taken back, another waited for, as long as a reader's deletion waits.
    const auto retired = [&] {
        return std::find_if(m_retiredTopics.begin(), m_retiredTopics.end(),
                            [&](const std::unique_ptr<Topic>& topic) { return topic->GetName() == topicName; });
    };
    if (const auto found = retired(); found != m_retiredTopics.end()) {
        if ((*found)->GetTypeName() == typeName && (*found)->Native()->get_qos() == native) {
            std::unique_ptr<Topic> again = std::move(*found);
            m_retiredTopics.erase(found);
            again->SetType(type->second);  // the readers made from now on decode with the type registered now
            return KeepEntity(m_topics, std::move(again));
        }
        if (!AwaitRetired(lock, [&] { return retired() == m_retiredTopics.end(); })) {
            return nullptr;
        }
    }
    fdds::Topic* created = m_native->create_topic(topicName, typeName, native, nullptr, fdds::StatusMask::none());
    if (created == nullptr) {
        return nullptr;
    }
    return KeepEntity(m_topics, std::make_unique<Topic>(created, type->second, this));
}

int Participant::DeleteTopic(ITopic* topic) {
    std::lock_guard lock(m_mutex);
    const auto found = m_topics.find(topic);
    if (found == m_topics.end()) {
        return 1;
    }
    // Asked first: a reader whose deletion ends meanwhile lets the engine delete the topic now, and one that is
    // still being deleted after the engine refused leaves the topic to DropRetired, which waits for this lock.
    const bool readersRetiring = m_retirement->Holds(found->second->GetName());
    if (m_native->delete_topic(found->second->Native()) == ReturnCode_t::RETCODE_OK) {
        m_topics.erase(found);
        return 0;
    }
    // Refused: only when no other reader or writer uses the topic do readers still being deleted account for it.
    if (!readersRetiring || InUse(*found->second)) {
        return 1;
    }
    m_retiredTopics.push_back(std::move(found->second));
    m_topics.erase(found);
    return 0;
}

bool Participant::InUse(const Topic& topic) const {
    return std::any_of(m_subscribers.begin(), m_subscribers.end(),
                       [&](const auto& subscriber) { return subscriber.second->Reads(topic); }) ||
           std::any_of(m_publishers.begin(), m_publishers.end(),
                       [&](const auto& publisher) { return publisher.second->Writes(topic); });
}

bool Participant::AwaitRetired(std::unique_lock<std::mutex>& lock, const std::function<bool()>& gone) {
    return m_retiredGone.wait_for(lock, ReaderDeletionWaitSetting().Get(), gone);
}

rtps::GUID Participant::GetGuid() const { return ToGuid(m_native->guid()); }

bool Participant::RetiredTopicsUse(const std::string& typeName) const {
    return std::any_of(m_retiredTopics.begin(), m_retiredTopics.end(),
                       [&](const std::unique_ptr<Topic>& topic) { return topic->GetTypeName() == typeName; });
}

void Participant::DropRetired() {
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_retiredTopics, [this](const std::unique_ptr<Topic>& topic) {
            return m_native->delete_topic(topic->Native()) == ReturnCode_t::RETCODE_OK;
        });
        // A type registered again meanwhile is its new owner's. One the engine keeps (a topic of it that it has not
        // deleted yet) is tried again after the next batch, and goes with the participant at the latest.
        std::erase_if(m_retiredTypes, [this](const auto& type) {
            const std::string& name = type.first;
            return !RetiredTopicsUse(name) &&
                   (m_types.count(name) != 0 || m_native->unregister_type(name) == ReturnCode_t::RETCODE_OK);
        });
    }
    m_retiredGone.notify_all();
}

DeletionOutcome Participant::RetireReaders(std::vector<std::unique_ptr<DataReader>> readers,
                                           std::chrono::milliseconds wait,
                                           std::vector<std::shared_ptr<ReaderDeletion>>& deletions) {
    bool fromListener = false;
    for (const std::unique_ptr<DataReader>& reader : readers) {
        fromListener = reader->Unhook() || fromListener;
    }
    deletions = m_retirement->Hand(std::move(readers));
    if (fromListener) {
        return DeletionOutcome::Deleted;
    }
    return m_retirement->Wait(deletions, wait, [this](const std::string& topicName, std::chrono::milliseconds waited) {
        if (m_listener != nullptr) {
            m_listener->OnReaderDeletionOverdue(this, topicName, waited);
        }
    });
}

int Participant::DeleteReaders(std::vector<std::unique_ptr<DataReader>> readers) {
    std::vector<std::shared_ptr<ReaderDeletion>> deletions;
    return RetireReaders(std::move(readers), ReaderDeletionWaitSetting().Get(), deletions) == DeletionOutcome::Refused
               ? 1
               : 0;
}

int Participant::Delete(std::unique_ptr<Participant> participant) {
    const std::chrono::milliseconds wait = ReaderDeletionWaitSetting().Get();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // From here on neither a discovery notice nor a reader's listener reaches the owner, which may go once this
    // returns; only this call itself still tells it of a reader deletion that is overdue, below, before it returns.
    participant->m_gate.Close();
    participant->m_native->set_listener(nullptr);
    std::vector<std::unique_ptr<DataReader>> readers;
    {
        std::lock_guard lock(participant->m_mutex);
        for (auto& [handle, subscriber] : participant->m_subscribers) {
            for (std::unique_ptr<DataReader>& reader : subscriber->TakeReaders()) {
                readers.push_back(std::move(reader));
            }
        }
    }
    std::vector<std::shared_ptr<ReaderDeletion>> deletions;
    participant->RetireReaders(std::move(readers), wait, deletions);
    participant->m_engine = fdds::DomainParticipantFactory::get_shared_instance();
    const std::optional<int> torn = TearDownWithin(
        [participant = std::shared_ptr<Participant>(std::move(participant)), deletions] {
            const int result = participant->Teardown();
            const bool readersClean = std::all_of(deletions.begin(), deletions.end(),
                                                  [](const std::shared_ptr<ReaderDeletion>& d) { return d->clean; });
            return readersClean ? result : 1;
        },
        deadline);
    // Still under way: it ends once the engine lets it, and nothing of it reaches the owner any more.
    return torn.value_or(0);
}

int Participant::Teardown() {
    // The readers first, and on their own road; the rest of the engine's entities then wait for their running
    // listener calls, after which the wrappers the listeners use can go.
    m_retirement->Finish();
    bool clean = m_native->delete_contained_entities() == ReturnCode_t::RETCODE_OK;
    m_retirement.reset();
    {
        std::lock_guard lock(m_mutex);
        m_subscribers.clear();
        m_publishers.clear();
        m_retiredTopics.clear();
        m_retiredTypes.clear();
        m_topics.clear();
    }
    clean = fdds::DomainParticipantFactory::get_instance()->delete_participant(m_native) == ReturnCode_t::RETCODE_OK &&
            clean;
    m_native = nullptr;
    return clean ? 0 : 1;
}

void Participant::on_participant_discovery(fdds::DomainParticipant*,
                                           eprosima::fastrtps::rtps::ParticipantDiscoveryInfo&& info) {
    m_gate.Pass([&](IDomainParticipantListener& listener) {
        listener.OnParticipantDiscovery(this, {static_cast<std::int32_t>(info.status), ToGuid(info.info.m_guid)});
    });
}

void Participant::on_subscriber_discovery(fdds::DomainParticipant*,
                                          eprosima::fastrtps::rtps::ReaderDiscoveryInfo&& info) {
    m_gate.Pass([&](IDomainParticipantListener& listener) {
        listener.OnReaderDiscovery(this, {static_cast<std::int32_t>(info.status), info.info.topicName().c_str()});
    });
}

void Participant::on_publisher_discovery(fdds::DomainParticipant*,
                                         eprosima::fastrtps::rtps::WriterDiscoveryInfo&& info) {
    m_gate.Pass([&](IDomainParticipantListener& listener) {
        listener.OnWriterDiscovery(this, {static_cast<std::int32_t>(info.status), info.info.topicName().c_str()});
    });
}

}  // namespace fast
}  // namespace Varnix::dds
