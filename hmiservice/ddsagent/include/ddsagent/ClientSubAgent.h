#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ddsagent/INorthCLIDDSAgent.h"
#include "ddsagent/NorthCLICBProxy.h"
#include "ddsagent/SampleStamps.h"

namespace Varnix::PF::Service {

// One value topic of a station: its reader agent, the proxy of its callbacks and the sample stamps of the sessions
// that hold them. The reader agent goes first, so that no sample reaches the proxy or the stamps while they are
// destroyed; the proxy is shared, so that a state notice that found it may still finish with it.
class ClientSubAgent {
public:
    explicit ClientSubAgent(std::unique_ptr<DDSAgent::INorthCLIDDSAgent> agent) : m_agent(std::move(agent)) {}
    ~ClientSubAgent() { m_agent.reset(); }
    ClientSubAgent(const ClientSubAgent&) = delete;
    ClientSubAgent& operator=(const ClientSubAgent&) = delete;

    bool Initial(const std::string& topic, const std::uint32_t* modelVersion, const bool* reliable) {
        return m_agent->Initial(topic, m_proxy.get(), modelVersion, m_stamps, reliable);
    }
    // The callback of a session, whose stamps every sample of the topic then writes.
    bool RegisterCallback(const std::string& name, SubscribeDataCallback callback, std::int32_t mode,
                          SampleStampsPtr stamps) {
        if (!m_proxy->RegisterCallback(name, std::move(callback), mode)) {
            return false;
        }
        m_stamps->Add(name, std::move(stamps));
        return true;
    }
    void UnRegisterCallback(const std::string& name) {
        m_proxy->UnRegisterCallback(name);
        m_stamps->Remove(name);
    }
    bool SetSubscribeInfo(const std::string& name, const std::map<std::string, std::uint8_t>& alignInfo,
                          bool sameEndianness) {
        return m_proxy->SetSubscribeInfo(name, alignInfo, sameEndianness);
    }
    void EraseSubscribeInfo(const std::string& name) { m_proxy->EraseSubscribeInfo(name); }
    bool HasNoCallback() const { return m_proxy->HasNoCallback(); }
    const std::shared_ptr<DDSAgent::NorthCLICBProxy>& Proxy() const { return m_proxy; }

private:
    const std::shared_ptr<DDSAgent::NorthCLICBProxy> m_proxy = std::make_shared<DDSAgent::NorthCLICBProxy>();
    const SampleStampSetPtr m_stamps = std::make_shared<SampleStampSet>();
    std::unique_ptr<DDSAgent::INorthCLIDDSAgent> m_agent;
};

}  // namespace Varnix::PF::Service
