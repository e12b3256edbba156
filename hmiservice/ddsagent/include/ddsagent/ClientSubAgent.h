#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ddsagent/INorthCLIDDSAgent.h"
#include "ddsagent/NorthCLICBProxy.h"
#include "ddsagent/SampleStamps.h"

namespace Varnix::PF::Service {

// One value topic of a station: its reader agent, the proxy of its callbacks and the sample stamps of the sessions
// that hold them. The reader agent goes first, so that no sample reaches the proxy or the stamps while they are
// destroyed; the proxy is shared, so that a state notice that found it may still finish with it.
class ClientSubAgent {
public:
    // `clock`: the receive clock of the participant the agent's reader is made on.
    ClientSubAgent(std::unique_ptr<DDSAgent::INorthCLIDDSAgent> agent, ReceiveClockPtr clock)
        : m_stamps(std::make_shared<SampleStampSet>(std::move(clock))), m_agent(std::move(agent)) {}
    virtual ~ClientSubAgent() { m_agent.reset(); }
    ClientSubAgent(const ClientSubAgent&) = delete;
    ClientSubAgent& operator=(const ClientSubAgent&) = delete;

    virtual bool Initial(const std::string& topic, const std::uint32_t* modelVersion, const bool* reliable) {
        return m_agent->Initial(topic, m_proxy.get(), modelVersion, m_stamps, reliable);
    }
    // Appends the type name of every member of the reader's type, in member order (none in object mode).
    virtual void GetMemberTypeNames(std::vector<std::string>& typeNames) const {
        for (const DDSAgent::DynMemberInfo& member : m_agent->GetMemberList()) {
            typeNames.push_back(member.typeName);
        }
    }
    // The callback of a session, whose stamps every sample of the topic then writes.
    virtual bool RegisterCallback(const std::string& name, SubscribeDataCallback callback, std::int32_t mode,
                                  SampleStampsPtr stamps) {
        if (!m_proxy->RegisterCallback(name, std::move(callback), mode)) {
            return false;
        }
        m_stamps->Add(name, std::move(stamps));
        return true;
    }
    virtual void UnRegisterCallback(const std::string& name) {
        m_proxy->UnRegisterCallback(name);
        m_stamps->Remove(name);
    }
    virtual bool SetSubscribeInfo(const std::string& name, const std::map<std::string, std::uint8_t>& alignInfo,
                                  bool sameEndianness) {
        return m_proxy->SetSubscribeInfo(name, alignInfo, sameEndianness);
    }
    virtual void EraseSubscribeInfo(const std::string& name) { m_proxy->EraseSubscribeInfo(name); }
    virtual bool HasNoCallback() const { return m_proxy->HasNoCallback(); }
    const std::shared_ptr<DDSAgent::NorthCLICBProxy>& Proxy() const { return m_proxy; }

private:
    const std::shared_ptr<DDSAgent::NorthCLICBProxy> m_proxy = std::make_shared<DDSAgent::NorthCLICBProxy>();
    const SampleStampSetPtr m_stamps;
    std::unique_ptr<DDSAgent::INorthCLIDDSAgent> m_agent;
};

}  // namespace Varnix::PF::Service
