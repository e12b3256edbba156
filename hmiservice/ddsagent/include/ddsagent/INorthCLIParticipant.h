#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "ddsagent/DynMember.h"
#include "ddsagent/INorthCLIDDSAgent.h"

namespace Varnix::PF::DDSAgent {

// The DDS domain participant of one controller's DDS side, behind an interface so that the DDS
// engine can be chosen apart from the drivers that keep the subscriptions.
class INorthCLIParticipant {
public:
    virtual ~INorthCLIParticipant() = default;
    // Joins the controller's DDS side at `address` (the station key, "ip:port"); a negative code when that fails.
    // Called once, before anything else.
    virtual ResultCode Initial(const std::string& address) = 0;
    // The engine's domain participant (a Varnix::dds::IDomainParticipant), or null when there is none.
    virtual void* GetParticipant() = 0;
    // A reader agent of an object-mode topic: `objects` holds the XML description first and the object's type
    // name last. Null when none can be made.
    virtual std::unique_ptr<INorthCLIDDSAgent> CreateObjectAgent(const std::string& topic,
                                                                 const std::vector<std::string>& objects) = 0;
    // A reader agent of a list-mode topic, not yet initialised; null when none can be made.
    virtual std::unique_ptr<INorthCLIDDSAgent> CreateAgent(const std::string& topic, const DynMemberList& members,
                                                           std::vector<std::uint32_t> indexes) = 0;
    // Deletes an agent made here, beside the making of others; null is ignored.
    virtual void DestroyAgent(std::unique_ptr<INorthCLIDDSAgent> agent) = 0;

    // The clock of the engine's receive thread of this controller's DDS side, for every reader made on it.
    const Service::ReceiveClockPtr& Clock() const { return m_clock; }

private:
    const Service::ReceiveClockPtr m_clock = std::make_shared<Service::ReceiveClock>();
};

}  // namespace Varnix::PF::DDSAgent

namespace Varnix::PF::Service {

// Makes the participant for a station key (the controller's address and DDS port, "ip:port"), not yet joined.
using ParticipantFactory =
    std::function<std::unique_ptr<DDSAgent::INorthCLIParticipant>(const std::string& stationKey)>;

}  // namespace Varnix::PF::Service
