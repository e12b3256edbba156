#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "ddsagent/DynMember.h"
#include "ddsagent/INorthCLIDDSAgent.h"

namespace Varnix::PF::Service {

// The DDS domain participant of one controller's DDS side, behind an interface so that the DDS
// engine can be chosen apart from the drivers that keep the subscriptions.
class INorthCLIParticipant {
public:
    virtual ~INorthCLIParticipant() = default;
    // Joins the controller's DDS side; a negative code when that fails.
    virtual ResultCode Init() = 0;
    // The engine's domain participant (a Varnix::dds::IDomainParticipant), or null when there is none.
    virtual void* GetParticipant() = 0;
    // A reader agent of a list-mode topic, not yet initialised; null when none can be made.
    virtual std::unique_ptr<DDSAgent::INorthCLIDDSAgent> CreateAgent(const std::string& topic,
                                                                     const DDSAgent::DynMemberList& members,
                                                                     std::vector<std::uint32_t> indexes) = 0;
    // A reader agent of an object-mode topic: `objects` holds the XML description first and the object's type
    // name last. Null when none can be made.
    virtual std::unique_ptr<DDSAgent::INorthCLIDDSAgent> CreateObjectAgent(const std::string& topic,
                                                                           const std::vector<std::string>& objects) = 0;
};

// Makes the participant for a station key (the controller's address and DDS port, "ip:port").
using ParticipantFactory = std::function<std::unique_ptr<INorthCLIParticipant>(const std::string& stationKey)>;

}  // namespace Varnix::PF::Service
