// Stands in for the DDS engine's participant where a test is about the drivers' bookkeeping: it makes reader
// agents that create no entities.
#pragma once

#include "ddsagent/INorthCLIParticipant.h"

namespace Varnix::PF::Service::Testing {

class StandInAgent : public DDSAgent::INorthCLIDDSAgent {
public:
    bool Initial(const std::string&, DDSAgent::NorthCLICBProxy*, const std::uint32_t*, SampleStampsPtr,
                 const bool*) override {
        return true;
    }
};

class StandInParticipant : public INorthCLIParticipant {
public:
    explicit StandInParticipant(ResultCode init = 1) : m_init(init) {}
    ResultCode Init() override { return m_init; }
    void* GetParticipant() override { return nullptr; }
    std::unique_ptr<DDSAgent::INorthCLIDDSAgent> CreateAgent(const std::string&, const DDSAgent::DynMemberList&,
                                                             std::vector<std::uint32_t>) override {
        return std::make_unique<StandInAgent>();
    }
    std::unique_ptr<DDSAgent::INorthCLIDDSAgent> CreateObjectAgent(const std::string&,
                                                                   const std::vector<std::string>&) override {
        return std::make_unique<StandInAgent>();
    }

private:
    ResultCode m_init;
};

}  // namespace Varnix::PF::Service::Testing
