// Stands in for the DDS engine's participant, which the drivers only hold and hand out.
#pragma once

#include "ddsagent/INorthCLIParticipant.h"

namespace Varnix::PF::Service::Testing {

class StandInParticipant : public INorthCLIParticipant {
public:
    explicit StandInParticipant(ResultCode init = 1) : m_init(init) {}
    ResultCode Init() override { return m_init; }
    void* GetParticipant() override { return this; }

private:
    ResultCode m_init;
};

}  // namespace Varnix::PF::Service::Testing
