/*
 * Joins one controller's DDS domain over TCP and makes the agents that read its topics. Initial
 * turns the address into QoS settings and a transport, holds the transport, then creates the
 * participant whose locators refer to it by name; a failure after that lets the transport go
 * again. Agents can be made only after Initial has succeeded, and creating and destroying them
 * takes turns on one mutex. The destructor deletes the participant before it lets the transport
 * go.
 */
#include "ddsagent/NorthCLIParticipant.h"

#include <cstdlib>

#include "common/LogStatement.h"
#include "GuidText.h"
#include "NorthCLIDDSAgent.h"
#include "SharedTransports.h"
#include "zvdds/DomainParticipantFactory.h"
#include "zvdds/RawBytesType.h"

namespace Varnix::PF::DDSAgent {
namespace {

#define ZV_FN_INITIAL "Varnix::PF::DDSAgent::NorthCLIParticipant::Initial"
constexpr const char* kParticipantName = "NorthCLIParticipant";
constexpr const char* kTransportPrefix = "North";
constexpr const char* kProxyVariable = "NET_PROXY_IP";
constexpr std::uint32_t kDomain = 0;
// Five announcements of 3 s fit into the 15 s lease, so peers keep this participant even when a
// few are lost.
constexpr Varnix::rtps::Time kLeaseDuration{15, 0};
constexpr Varnix::rtps::Time kAnnouncementPeriod{3, 0};
constexpr std::uint32_t kMaxPort = 65535;

// The decimal port after the first ":", or 0 when there is none or it is not a port.
std::uint32_t PortOf(const std::string& address) {
    const std::size_t colon = address.find(':');
    // At most five digits are accepted, so the sum below cannot exceed 99999 and cannot overflow.
    // A colon at the very end leaves no digits and gives 0.
    if (colon == std::string::npos || colon + 1 == address.size() || address.size() - colon - 1 > 5) {
        return 0;
    }
    std::uint32_t port = 0;
    for (std::size_t i = colon + 1; i < address.size(); ++i) {
        if (address[i] < '0' || address[i] > '9') {
            return 0;
        }
        port = port * 10 + static_cast<std::uint32_t>(address[i] - '0');
    }
    // Five digits can still be too large: "ip:7400" gives 7400, "ip:70000" gives 0.
    return port <= kMaxPort ? port : 0;
}

}  // namespace

NorthCLIParticipant::~NorthCLIParticipant() {
    if (m_participant != nullptr) {
        // m_participant is set only when Initial succeeded; a failed Initial has let its transport
        // go already, so it is not released twice.
        Varnix::dds::DomainParticipantFactory::GetInstance()->DeleteParticipant(m_participant);
        LetGoTransport(m_transportName);
    }
}

std::shared_ptr<Varnix::rtps::TCPTransportConfig> NorthCLIParticipant::BuildParticipantQos(
    Varnix::dds::DomainParticipantQos& qos, const ParticipantConfig& config) {
    qos = Varnix::dds::DomainParticipantQos();
    qos.name = config.participantName;
    qos.discovery.leaseDuration = kLeaseDuration;
    qos.discovery.announcementPeriod = kAnnouncementPeriod;
    // Only the first address is used. Without one the text is empty, PortOf gives 0 and the caller
    // gets null.
    const std::string& address = config.addresses.empty() ? std::string() : config.addresses.front();
    const std::uint32_t port = PortOf(address);
    if (port == 0) {
        return nullptr;
    }
    auto transport = std::make_shared<Varnix::rtps::TCPTransportConfig>();
    transport->name = kTransportPrefix + address;
    transport->host = address.substr(0, address.find(':'));
    transport->port = static_cast<std::uint16_t>(port);
    // The locator carries the transport's name instead of a numeric address; "ip:7400" becomes
    // "Northip:7400". The same locator serves as first peer and as default unicast.
    const Varnix::rtps::Locator locator{Varnix::rtps::kLocatorKindTcpV4, transport->name};
    qos.discovery.initialPeers.push_back(locator);
    qos.defaultUnicastLocators.push_back(locator);
    return transport;
}

ResultCode NorthCLIParticipant::Initial(const std::string& address) {
    Varnix::dds::DomainParticipantQos qos;
    ParticipantConfig config{{address}, {}, kParticipantName};
    if (const char* proxy = std::getenv(kProxyVariable)) {
        ZV_LOG(Error, ZV_FN_INITIAL, "Find NET_PROXY_IP config cli ip:", std::string(proxy));
        config.clientAddress = proxy;
    }
    const std::shared_ptr<Varnix::rtps::TCPTransportConfig> transport = BuildParticipantQos(qos, config);
    if (!transport) {
        ZV_LOG(Error, ZV_FN_INITIAL, "NorthCLIParticipant address without a decimal port! Connecto to:", address);
        return ZV_RESULT_CODE_AT(ERR, DDS, ParticipantInitFail, DDS_NorthCLIParticipant_CPP, 71);
    }
    m_transportName = transport->name;
    HoldTransport(transport);
    m_participant = Varnix::dds::DomainParticipantFactory::GetInstance()->CreateParticipant(
        kDomain, qos, &m_listener, Varnix::dds::kStatusMaskAll);
    if (m_participant == nullptr) {
        // Let go, so that the next participant for this address can register it when no other holds it.
        LetGoTransport(m_transportName);
        ZV_LOG(Error, ZV_FN_INITIAL, "NorthCLIParticipant create fail! Connecto to:", address);
        return ZV_RESULT_CODE_AT(ERR, DDS, ParticipantInitFail, DDS_NorthCLIParticipant_CPP, 84);
    }
    ZV_LOG(Info, ZV_FN_INITIAL, "NorthCLIParticipant service startup, participant's guid:",
           GuidPrefixText(qos.guidPrefix) + " connecto to:" + address);
    return ZV_RESULT_CODE_AT(SUCCESS, DDS, OK, DDS_NorthCLIParticipant_CPP, 87);
}

std::unique_ptr<INorthCLIDDSAgent> NorthCLIParticipant::CreateAgent(const std::string& /*topic*/,
                                                                    const DynMemberList& members,
                                                                    std::vector<std::uint32_t> indexes) {
    if (m_participant == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    return std::make_unique<NorthCLIDDSAgent>(m_participant, members, std::move(indexes));
}

std::unique_ptr<INorthCLIDDSAgent> NorthCLIParticipant::CreateObjectAgent(const std::string& /*topic*/,
                                                                          const std::vector<std::string>& objects) {
    if (m_participant == nullptr || objects.empty()) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    // operator[] adds an empty entry for a new type name, which is filled at once; later agents
    // with the same name then share one type support. The last entry of the list is the type name.
    Varnix::dds::TypeSupport& type = m_objectTypes[objects.back()];
    if (!type) {
        type = Varnix::dds::TypeSupport(new Varnix::dds::RawBytesType(objects.back()));
    }
    return std::make_unique<NorthCLIDDSAgent>(m_participant, objects, type);
}

void NorthCLIParticipant::DestroyAgent(std::unique_ptr<INorthCLIDDSAgent> agent) {
    std::lock_guard lock(m_mutex);
    // The agent's destructor deletes its DDS objects here, under the lock. It uses the raw
    // participant pointer, so it has to happen before this participant is destroyed.
    agent.reset();
}

Service::ParticipantFactory NorthCLIParticipantFactory() {
    // The station key is not used; the address is given later to Initial.
    return [](const std::string&) { return std::make_unique<NorthCLIParticipant>(); };
}

}  // namespace Varnix::PF::DDSAgent
