// Stands in for the DDS engine's participant where a test is about the subscription drivers' bookkeeping: it makes
// reader agents that create no entities. State readers, which the drivers make on the engine's participant itself, get
// a real one that joins nothing (a loopback port nobody listens on).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ddsagent/INorthCLIParticipant.h"
#include "ddsagent/NorthCLIParticipant.h"

namespace Varnix::Testing {

using Varnix::PF::ResultCode;
using Varnix::PF::Service::SampleStampSetPtr;
namespace DDSAgent = Varnix::PF::DDSAgent;

class StandInAgent : public DDSAgent::INorthCLIDDSAgent {
public:
    bool Initial(const std::string&, DDSAgent::NorthCLICBProxy*, const std::uint32_t*, SampleStampSetPtr,
                 const bool*) override {
        return true;
    }
    Varnix::dds::ISubscriber* GetSubscriber() const override { return nullptr; }
    Varnix::dds::ITopic* GetTopic() const override { return nullptr; }
    Varnix::dds::IDataReader* GetDataReader() const override { return nullptr; }
    Varnix::dds::IDataReaderListener* GetListener() const override { return nullptr; }
    Varnix::dds::DynamicSample* GetDynamicData() const override { return nullptr; }
    const Varnix::dds::DynamicTypePtr& GetDynamicType() const override { return m_type; }
    const DDSAgent::DynMemberList& GetMemberList() const override { return m_members; }
    const std::vector<std::uint32_t>& GetSecondaryList() const override { return m_indexes; }

private:
    DDSAgent::DynMemberList m_members;
    std::vector<std::uint32_t> m_indexes;
    Varnix::dds::DynamicTypePtr m_type;
};

class StandInParticipant : public DDSAgent::INorthCLIParticipant {
public:
    explicit StandInParticipant(ResultCode init = 1) : m_init(init) {}
    ResultCode Initial(const std::string&) override {
        if (m_init >= 0) {
            // A port of its own per participant, so that their transports do not share a name.
            static std::atomic<int> next{9};
            m_engine = std::make_unique<DDSAgent::NorthCLIParticipant>();
            m_engine->Initial("127.0.0.1:" + std::to_string(next++));
        }
        return m_init;
    }
    void* GetParticipant() override { return m_engine ? m_engine->GetParticipant() : nullptr; }
    std::unique_ptr<DDSAgent::INorthCLIDDSAgent> CreateAgent(const std::string&, const DDSAgent::DynMemberList&,
                                                             std::vector<std::uint32_t>) override {
        return std::make_unique<StandInAgent>();
    }
    std::unique_ptr<DDSAgent::INorthCLIDDSAgent> CreateObjectAgent(const std::string&,
                                                                   const std::vector<std::string>&) override {
        return std::make_unique<StandInAgent>();
    }
    void DestroyAgent(std::unique_ptr<DDSAgent::INorthCLIDDSAgent>) override {}

private:
    ResultCode m_init;
    std::unique_ptr<DDSAgent::NorthCLIParticipant> m_engine;
};

}  // namespace Varnix::Testing
