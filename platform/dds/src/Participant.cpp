// The participant factory and the participant on Fast DDS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <type_traits>

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/rtps/transport/TCPv4TransportDescriptor.h>
#include <fastrtps/attributes/LibrarySettingsAttributes.h>
#include <fastrtps/utils/IPLocator.h>
#include <fastrtps/xmlparser/XMLProfileManager.h>

#include "DialedConnections.h"
#include "EngineDefaults.h"
#include "FastDdsEntities.h"
#include "ParticipantThreads.h"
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
// and made again (kept when the engine refuses to delete it, or once `deadline` has passed).
fdds::DomainParticipant* CreateReachingPeers(fdds::DomainId_t domainId, const fdds::DomainParticipantQos& native,
                                             fdds::DomainParticipantListener* listener,
                                             std::chrono::steady_clock::time_point deadline) {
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
        const bool kept =
            created == nullptr || !stalled || tries == kCreationTries || std::chrono::steady_clock::now() >= deadline;
        if (!kept) {
            created->set_listener(nullptr);
        }
        if (!kept && engine->delete_participant(created) == eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK) {
            continue;
        }
        if (!kept) {
            created->set_listener(listener, mask);
        }
        return created;
    }
}

// What a thread that makes a participant and its caller share.
struct ParticipantMaking {
    std::mutex mutex;
    std::unique_ptr<fast::Participant> participant;  // handed to the caller when made in time
    bool ended = false;                              // the engine answered in time
    bool made = false;                               // and made the participant
    bool abandoned = false;                          // the caller stopped waiting: what is made later is deleted
};

// The makings of participants that still wait for the engine past their deadline: later ones do not wait behind them.
std::atomic<int> g_overdueMakings{0};

// The engine's process-wide settings (its profiles, its library settings) are read by the engine as it makes a
// participant and as endpoints match, on threads of its own: they are written only before the first making begins
// (EngineParticipantDefaults), and only read from then on. The lock is held only while the engine loads its profiles,
// which before the first making nothing holds up.
std::mutex g_engineSettingsMutex;
bool g_engineSettingsFixed = false;  // the first making has begun

constexpr const char* kNotMadeInTime =
    "making the participant failed: the engine did not make it in time (it makes none while it deletes another "
    "participant, which a peer that reads nothing may hold up)";
constexpr const char* kNotMadeBehindAnother =
    "making the participant failed: the engine has not yet made another participant whose making went past its "
    "deadline (it makes none while it deletes another participant, which a peer that reads nothing may hold up)";

}  // namespace

EngineWait& ReaderDeletionWaitSetting() {
    static EngineWait setting(std::chrono::milliseconds(5000));
    return setting;
}

EngineWait& ParticipantCreationWaitSetting() {
    static EngineWait setting(std::chrono::milliseconds(10000));
    return setting;
}

DomainParticipantFactory* DomainParticipantFactory::GetInstance() {
    // Holds nothing, so it has nothing to destroy and nothing to leave on the heap.
    static_assert(std::is_trivially_destructible_v<DomainParticipantFactory>);
    static DomainParticipantFactory instance;
    return &instance;
}

bool DomainParticipantFactory::SendLocalSamplesThroughTransports() {
    using eprosima::fastrtps::xmlparser::XMLProfileManager;
    std::lock_guard lock(g_engineSettingsMutex);
    if (!g_engineSettingsFixed) {
        // The profiles first: library settings that a profile file holds would replace these as they are loaded.
        fdds::DomainParticipantFactory::get_instance()->load_profiles();
        eprosima::fastrtps::LibrarySettingsAttributes local;
        local.intraprocess_delivery = eprosima::fastrtps::INTRAPROCESS_OFF;
        XMLProfileManager::library_settings(local);
    }
    return XMLProfileManager::library_settings().intraprocess_delivery == eprosima::fastrtps::INTRAPROCESS_OFF;
}

IDomainParticipant* DomainParticipantFactory::CreateParticipant(std::uint32_t domainId, const DomainParticipantQos& qos,
                                                                IDomainParticipantListener* listener,
                                                                std::uint32_t /*mask*/) {
    fdds::DomainParticipantQos native = fast::EngineParticipantDefaults();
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
    const auto since = std::chrono::steady_clock::now();
    const auto tellOverdue = [&](const std::string& what) {
        if (listener != nullptr) {
            listener->OnEngineOverdue(
                nullptr, what,
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since));
        }
    };
    if (g_overdueMakings.load() > 0) {
        tellOverdue(kNotMadeBehindAnother);
        return nullptr;
    }
    // The thread that makes the participant owns it, the engine's listener, until its caller takes it over.
    const auto making = std::make_shared<ParticipantMaking>();
    making->participant = std::make_unique<fast::Participant>(listener);
    const auto deadline = since + ParticipantCreationWaitSetting().Get();
    fast::RunWithin(
        [making, native, domainId, deadline] {
            fast::Participant* ours = making->participant.get();
            fdds::DomainParticipant* created =
                CreateReachingPeers(static_cast<fdds::DomainId_t>(domainId), native, ours, deadline);
            std::unique_lock lock(making->mutex);
            if (!making->abandoned) {
                if (created != nullptr) {
                    ours->SetNative(created);
                }
                making->made = created != nullptr;
                making->ended = true;
                return 0;
            }
            lock.unlock();
            // Made past the caller's deadline: nobody takes it.
            if (created != nullptr) {
                created->set_listener(nullptr);
                fdds::DomainParticipantFactory::get_instance()->delete_participant(created);
            }
            --g_overdueMakings;
            return 0;
        },
        deadline);
    std::unique_lock lock(making->mutex);
    if (!making->ended) {
        making->abandoned = true;
        ++g_overdueMakings;
        making->participant->Silence();
        lock.unlock();
        tellOverdue(kNotMadeInTime);
        return nullptr;
    }
    return making->made ? making->participant.release() : nullptr;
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
    return fast::AwaitRunning(std::chrono::steady_clock::now() + wait);
}

namespace fast {

using eprosima::fastrtps::types::ReturnCode_t;

const fdds::DomainParticipantQos& EngineParticipantDefaults() {
    static const fdds::DomainParticipantQos defaults = [] {
        std::lock_guard lock(g_engineSettingsMutex);
        g_engineSettingsFixed = true;
        fdds::DomainParticipantFactory* engine = fdds::DomainParticipantFactory::get_instance();
        engine->load_profiles();
        return engine->get_default_participant_qos();
    }();
    return defaults;
}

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
    m_subscriberDefaults = native->get_default_subscriber_qos();
    m_publisherDefaults = native->get_default_publisher_qos();
    m_topicDefaults = native->get_default_topic_qos();
    m_retirement = std::make_unique<ReaderRetirement>(native, m_turns, [this] { DropRetired(); });
}

void Participant::Silence() { m_gate.Close(); }

std::chrono::steady_clock::time_point Participant::CallDeadline() {
    return std::chrono::steady_clock::now() + ReaderDeletionWaitSetting().Get();
}

bool Participant::Alike(const Varnix::dds::TopicDataType& kept, const Varnix::dds::TopicDataType& type) {
    const auto described = [](const Varnix::dds::TopicDataType& each) {
        return each.GetTypeObjectFlag() || each.GetTypeInfomationFlag();
    };
    return kept.GetName() == type.GetName() && kept.GetMaxSerializedSize() == type.GetMaxSerializedSize() &&
           !described(kept) && !described(type);
}

void Participant::TellOverdue(const std::string& what, std::chrono::steady_clock::time_point since) {
    if (m_listener != nullptr) {
        m_listener->OnEngineOverdue(
            this, what,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since));
    }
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
    const std::string& name = type.GetTypeName();
    const auto since = std::chrono::steady_clock::now();
    const auto deadline = CallDeadline();
    // The engine keeps a type that topics still waiting for their readers' deletion use, and takes another under its
    // name only when it is alike, which this takes back at once; another is registered once that one has gone.
    for (;;) {
        bool retired = false;
        {
            std::lock_guard lock(m_mutex);
            if (const auto found = m_types.find(name); found != m_types.end()) {
                return found->second == type.shared() ? 0 : 1;
            }
            if (const auto kept = m_retiredTypes.find(name); kept != m_retiredTypes.end()) {
                if (Alike(*kept->second, *type.shared())) {
                    m_retiredTypes.erase(kept);
                    m_types.emplace(name, type.shared());
                    return 0;
                }
                retired = true;
            }
        }
        if (!retired) {
            const EngineTurns::Turn turn(m_turns, deadline);
            if (!turn) {
                TellOverdue("registering the type " + name + " failed", since);
                return 1;
            }
            std::lock_guard lock(m_mutex);
            if (const auto found = m_types.find(name); found != m_types.end()) {
                return found->second == type.shared() ? 0 : 1;
            }
            if (m_retiredTypes.count(name) == 0) {
                if (m_native->register_type(fdds::TypeSupport(new EngineType(type.shared()))) !=
                    ReturnCode_t::RETCODE_OK) {
                    return 1;
                }
                m_types.emplace(name, type.shared());
                return 0;
            }
        }
        std::unique_lock lock(m_mutex);
        if (!AwaitRetired(lock, deadline, [&] { return m_retiredTypes.count(name) == 0; })) {
            return 1;
        }
    }
}

int Participant::UnregisterType(const std::string& typeName) {
    const auto since = std::chrono::steady_clock::now();
    const EngineTurns::Turn turn(m_turns, CallDeadline());
    std::unique_lock lock(m_mutex);
    const bool used = std::any_of(m_topics.begin(), m_topics.end(),
                                  [&](const auto& topic) { return topic.second->GetTypeName() == typeName; });
    const auto type = m_types.find(typeName);
    if (used || type == m_types.end()) {
        return 1;
    }
    if (!turn || RetiredTopicsUse(typeName)) {
        m_retiredTypes.insert(m_types.extract(type));
        lock.unlock();
        if (!turn) {
            m_retirement->Retry();
            TellOverdue("the type " + typeName + " is unregistered once the engine lets it", since);
        }
        return 0;
    }
    if (m_native->unregister_type(typeName) != ReturnCode_t::RETCODE_OK) {
        return 1;
    }
    m_types.erase(type);
    return 0;
}

ISubscriber* Participant::CreateSubscriber(const SubscriberQos& qos) {
    fdds::SubscriberQos native = m_subscriberDefaults;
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
    const auto since = std::chrono::steady_clock::now();
    fdds::PublisherQos native = m_publisherDefaults;
    ApplyPartition(native, qos);
    fdds::Publisher* created = nullptr;
    fdds::DataWriterQos writerDefaults;
    {
        const EngineTurns::Turn turn(m_turns, CallDeadline());
        if (!turn) {
            TellOverdue("making a publisher failed", since);
            return nullptr;
        }
        created = m_native->create_publisher(native, nullptr, fdds::StatusMask::none());
        if (created == nullptr) {
            return nullptr;
        }
        writerDefaults = created->get_default_datawriter_qos();
    }
    std::lock_guard lock(m_mutex);
    return KeepEntity(m_publishers, std::make_unique<Publisher>(created, writerDefaults, this));
}

int Participant::DeletePublisher(IPublisher* publisher) {
    const auto since = std::chrono::steady_clock::now();
    const EngineTurns::Turn turn(m_turns, CallDeadline());
    std::unique_lock lock(m_mutex);
    const auto found = m_publishers.find(publisher);
    if (found == m_publishers.end()) {
        return 1;
    }
    Publisher& ours = *found->second;
    if (turn) {
        if (m_native->delete_publisher(ours.Native()) == ReturnCode_t::RETCODE_OK) {
            m_publishers.erase(found);
            return 0;
        }
        // Refused: only when writers still being deleted are all it has does the publisher go after them.
        if (!RetiredWritersOf(ours)) {
            return 1;
        }
    }
    if (ours.HasWriters()) {
        return 1;
    }
    m_retiredPublishers.push_back(std::move(found->second));
    m_publishers.erase(found);
    lock.unlock();
    if (!turn) {
        m_retirement->Retry();
        TellOverdue("a publisher is deleted once the engine lets it", since);
    }
    return 0;
}

int Participant::DeleteWriter(Publisher& publisher, IDataWriter* writer) {
    const auto since = std::chrono::steady_clock::now();
    const auto deadline = CallDeadline();
    std::unique_lock lock(m_mutex);
    std::unique_ptr<DataWriter> taken = publisher.TakeWriter(writer);
    if (!taken) {
        return 1;
    }
    const std::string topicName = taken->Native()->get_topic()->get_name();
    const std::weak_ptr<DataWriter> deleting = m_retiredWriters.emplace_back(std::move(taken));
    lock.unlock();
    m_retirement->Retry();
    lock.lock();
    const auto gone = [&] { return deleting.expired(); };
    if ((!m_turns.HeldUp() && AwaitRetired(lock, deadline, gone)) || gone()) {
        return 0;
    }
    lock.unlock();
    m_turns.MarkHeldUp();
    TellOverdue("the writer of " + topicName + " is deleted once the engine lets it", since);
    return 0;
}

void Participant::RetireWriter(std::unique_ptr<DataWriter> writer) {
    std::lock_guard lock(m_mutex);
    m_retiredWriters.emplace_back(std::move(writer));
}

bool Participant::RetiredWritersOf(const Publisher& publisher) const {
    return std::any_of(
        m_retiredWriters.begin(), m_retiredWriters.end(),
        [&](const std::shared_ptr<DataWriter>& writer) { return writer->NativePublisher() == publisher.Native(); });
}

bool Participant::RetiredWritersWrite(const Topic& topic) const {
    return std::any_of(
        m_retiredWriters.begin(), m_retiredWriters.end(),
        [&](const std::shared_ptr<DataWriter>& writer) { return writer->Native()->get_topic() == topic.Native(); });
}

ITopic* Participant::CreateTopic(const std::string& topicName, const std::string& typeName, const TopicQos& qos) {
    const auto since = std::chrono::steady_clock::now();
    const auto deadline = CallDeadline();
    fdds::TopicQos native = m_topicDefaults;
    ApplyPolicies(native, qos);
    const auto retired = [&] {
        return std::find_if(m_retiredTopics.begin(), m_retiredTopics.end(),
                            [&](const std::unique_ptr<Topic>& topic) { return topic->GetName() == topicName; });
    };
    // The engine keeps a topic whose readers are still being deleted, and makes no other of its name meanwhile: one
    // alike is taken back, another waited for, as long as a reader's deletion waits.
    for (;;) {
        bool kept = false;
        {
            std::lock_guard lock(m_mutex);
            const auto type = m_types.find(typeName);
            if (type == m_types.end()) {
                return nullptr;
            }
            if (const auto found = retired(); found != m_retiredTopics.end()) {
                if ((*found)->GetTypeName() == typeName && (*found)->Native()->get_qos() == native) {
                    std::unique_ptr<Topic> again = std::move(*found);
                    m_retiredTopics.erase(found);
                    again->SetType(type->second);  // the readers made from now on decode with the type registered now
                    return KeepEntity(m_topics, std::move(again));
                }
                kept = true;
            }
        }
        if (!kept) {
            const EngineTurns::Turn turn(m_turns, deadline);
            if (!turn) {
                TellOverdue("making the topic " + topicName + " failed", since);
                return nullptr;
            }
            std::lock_guard lock(m_mutex);
            const auto type = m_types.find(typeName);
            if (type == m_types.end()) {
                return nullptr;
            }
            if (retired() == m_retiredTopics.end()) {
                fdds::Topic* created =
                    m_native->create_topic(topicName, typeName, native, nullptr, fdds::StatusMask::none());
                return created == nullptr ? nullptr
                                          : KeepEntity(m_topics, std::make_unique<Topic>(created, type->second, this));
            }
        }
        std::unique_lock lock(m_mutex);
        if (!AwaitRetired(lock, deadline, [&] { return retired() == m_retiredTopics.end(); })) {
            return nullptr;
        }
    }
}

int Participant::DeleteTopic(ITopic* topic) {
    const auto since = std::chrono::steady_clock::now();
    const EngineTurns::Turn turn(m_turns, CallDeadline());
    std::unique_lock lock(m_mutex);
    const auto found = m_topics.find(topic);
    if (found == m_topics.end()) {
        return 1;
    }
    if (turn) {
        // Asked first: a reader whose deletion ends meanwhile lets the engine delete the topic now, and one that is
        // still being deleted after the engine refused leaves the topic to DropRetired, which waits for this lock.
        // Writers still being deleted go only in DropRetired, in its turn.
        const bool retiring = m_retirement->Holds(found->second->GetName()) || RetiredWritersWrite(*found->second);
        if (m_native->delete_topic(found->second->Native()) == ReturnCode_t::RETCODE_OK) {
            m_topics.erase(found);
            return 0;
        }
        // Refused: only when no other reader or writer uses the topic do readers and writers still being deleted
        // account for it.
        if (!retiring) {
            return 1;
        }
    }
    if (InUse(*found->second)) {
        return 1;
    }
    const std::string name = found->second->GetName();
    m_retiredTopics.push_back(std::move(found->second));
    m_topics.erase(found);
    lock.unlock();
    if (!turn) {
        m_retirement->Retry();
        TellOverdue("the topic " + name + " is deleted once the engine lets it", since);
    }
    return 0;
}

bool Participant::InUse(const Topic& topic) const {
    return std::any_of(m_subscribers.begin(), m_subscribers.end(),
                       [&](const auto& subscriber) { return subscriber.second->Reads(topic); }) ||
           std::any_of(m_publishers.begin(), m_publishers.end(),
                       [&](const auto& publisher) { return publisher.second->Writes(topic); });
}

bool Participant::AwaitRetired(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                               const std::function<bool()>& gone) {
    return m_retiredGone.wait_until(lock, deadline, gone);
}

rtps::GUID Participant::GetGuid() const { return ToGuid(m_native->guid()); }

bool Participant::RetiredTopicsUse(const std::string& typeName) const {
    return std::any_of(m_retiredTopics.begin(), m_retiredTopics.end(),
                       [&](const std::unique_ptr<Topic>& topic) { return topic->GetTypeName() == typeName; });
}

void Participant::DropRetired() {
    {
        const EngineTurns::Turn turn(m_turns);
        // Writers first, then what they kept: their publishers and topics. The engine may hold a writer's deletion up
        // (it tells the participant's peers), so that goes without the lock; only this thread takes writers out.
        std::vector<DataWriter*> writers;
        {
            std::lock_guard lock(m_mutex);
            for (const std::shared_ptr<DataWriter>& writer : m_retiredWriters) {
                writers.push_back(writer.get());
            }
        }
        std::erase_if(writers, [](DataWriter* writer) {
            return writer->NativePublisher()->delete_datawriter(writer->Native()) != ReturnCode_t::RETCODE_OK;
        });
        std::lock_guard lock(m_mutex);
        std::erase_if(m_retiredWriters, [&](const std::shared_ptr<DataWriter>& writer) {
            return std::find(writers.begin(), writers.end(), writer.get()) != writers.end();
        });
        std::erase_if(m_retiredPublishers, [this](const std::unique_ptr<Publisher>& publisher) {
            return m_native->delete_publisher(publisher->Native()) == ReturnCode_t::RETCODE_OK;
        });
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
    const std::shared_ptr<Participant> shared(std::move(participant));
    // Past the deadline it goes on, and nothing of it reaches the owner any more. Its connections are left to the
    // engine: shutting them under it while it deletes the participant was seen to make the engine join one of its
    // receive threads twice, which then never returned and held every later making of a participant.
    return RunWithin(
               [shared, deletions] {
                   const int result = shared->Teardown();
                   const bool readersClean =
                       std::all_of(deletions.begin(), deletions.end(),
                                   [](const std::shared_ptr<ReaderDeletion>& d) { return d->clean; });
                   return readersClean ? result : 1;
               },
               deadline)
        .value_or(0);
}

int Participant::Teardown() {
    // The readers first, and on their own road; the rest of the engine's entities then wait for their running
    // listener calls, after which the wrappers the listeners use can go.
    m_retirement->Finish();
    bool clean = false;
    {
        const EngineTurns::Turn turn(m_turns);
        clean = m_native->delete_contained_entities() == ReturnCode_t::RETCODE_OK;
    }
    m_retirement.reset();
    {
        std::lock_guard lock(m_mutex);
        m_subscribers.clear();
        m_publishers.clear();
        m_retiredWriters.clear();
        m_retiredPublishers.clear();
        m_retiredTopics.clear();
        m_retiredTypes.clear();
        m_topics.clear();
    }
    {
        const EngineTurns::Turn turn(m_turns);
        clean =
            fdds::DomainParticipantFactory::get_instance()->delete_participant(m_native) == ReturnCode_t::RETCODE_OK &&
            clean;
    }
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
