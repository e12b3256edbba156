#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "ddsagent/INorthCLIParticipant.h"
#include "ddsagent/NorthCLIPartiListener.h"
#include "zvdds/Entities.h"
#include "zvdds/Qos.h"
#include "zvdds/Transport.h"

namespace Varnix::PF::DDSAgent {

// What Initial gathers to build the participant's QoS from.
struct ParticipantConfig {
    std::vector<std::string> addresses;  // the controller's "host:port"; the first is used
    std::string clientAddress;           // NET_PROXY_IP when set; logged, not used
    std::string participantName;
};

// The client's DDS participant for one controller endpoint: domain 0, named "NorthCLIParticipant", lease
// 15 s and announcement every 3 s, speaking only through a client TCP transport (no listening port) to the
// controller's "host:port" and registered with the engine as "North" + that text. The participants of one
// endpoint (a retired station's beside its successor's) share that registration: the last to go withdraws it.
// Owned by the value station of the endpoint; every entity made on it must be deleted before it.
class NorthCLIParticipant : public INorthCLIParticipant {
public:
    NorthCLIParticipant() = default;
    ~NorthCLIParticipant() override;
    NorthCLIParticipant(const NorthCLIParticipant&) = delete;
    NorthCLIParticipant& operator=(const NorthCLIParticipant&) = delete;

    // Registers the transport and creates the participant: DDS:OK, or DDS:ParticipantInitFail when the
    // address has no decimal port (line 71) or the engine gives no participant (line 84). `address`: the station
    // key, the controller's dotted IPv4 address, ":" and its subscription port. Called once.
    ResultCode Initial(const std::string& address) override;
    // The engine's participant (a Varnix::dds::IDomainParticipant), null until Initial succeeded.
    void* GetParticipant() override { return m_participant; }
    Varnix::dds::IDomainParticipant* GetDomainParticipant() const { return m_participant; }
    std::unique_ptr<INorthCLIDDSAgent> CreateAgent(const std::string& topic, const DynMemberList& members,
                                                   std::vector<std::uint32_t> indexes) override;
    // Topics of one object type share its registration.
    std::unique_ptr<INorthCLIDDSAgent> CreateObjectAgent(const std::string& topic,
                                                         const std::vector<std::string>& objects) override;
    void DestroyAgent(std::unique_ptr<INorthCLIDDSAgent> agent) override;

    // Fills the QoS from the configuration and builds the transport to its first address; null when that
    // address is not a host, ":" and a decimal port from 1 to 65535.
    static std::shared_ptr<Varnix::rtps::TCPTransportConfig> BuildParticipantQos(Varnix::dds::DomainParticipantQos& qos,
                                                                                 const ParticipantConfig& config);

private:
    Varnix::dds::IDomainParticipant* m_participant = nullptr;
    NorthCLIPartiListener m_listener;
    std::string m_transportName;
    std::mutex m_mutex;  // of the object types, and held while an agent is made or destroyed
    std::map<std::string, Varnix::dds::TypeSupport> m_objectTypes;
};

// Makes a NorthCLIParticipant per station key: the participant factory of the value-subscription driver.
Service::ParticipantFactory NorthCLIParticipantFactory();

}  // namespace Varnix::PF::DDSAgent
