#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/ResultCode.h"

namespace Varnix::PF::Service {

// The DDS domain participant of one controller's DDS side, behind an interface so that the DDS
// engine can be chosen apart from the drivers that keep the subscriptions.
class INorthCLIParticipant {
public:
    virtual ~INorthCLIParticipant() = default;
    // Joins the controller's DDS side; a negative code when that fails.
    virtual ResultCode Init() = 0;
    // The engine's domain participant, or null when there is none.
    virtual void* GetParticipant() = 0;
};

// Makes the participant for a station key (the controller's address and DDS port, "ip:port").
using ParticipantFactory = std::function<std::unique_ptr<INorthCLIParticipant>(const std::string& stationKey)>;

}  // namespace Varnix::PF::Service
