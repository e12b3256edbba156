#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ddsagent/INorthCLIDDSAgent.h"
#include "ddsagent/NorthCLICBProxy.h"

namespace Varnix::PF::Service {

// One value topic of a station: its reader agent and the proxy of its callbacks. The reader agent goes first,
// so that no sample reaches the proxy while it is destroyed.
class ClientSubAgent {
public:
    explicit ClientSubAgent(std::unique_ptr<DDSAgent::INorthCLIDDSAgent> agent) : m_agent(std::move(agent)) {}
    ~ClientSubAgent() { m_agent.reset(); }
    ClientSubAgent(const ClientSubAgent&) = delete;
    ClientSubAgent& operator=(const ClientSubAgent&) = delete;

    bool Initial(const std::string& topic, const std::uint32_t* modelVersion, const bool* reliable,
                 SampleStampsPtr stamps) {
        return m_agent->Initial(topic, &m_proxy, modelVersion, std::move(stamps), reliable);
    }
    bool RegisterCallback(const std::string& name, SubscribeDataCallback callback, std::int32_t mode) {
        return m_proxy.RegisterCallback(name, std::move(callback), mode);
    }
    void UnRegisterCallback(const std::string& name) { m_proxy.UnRegisterCallback(name); }
    bool SetSubscribeInfo(const std::string& name, const std::map<std::string, std::uint8_t>& alignInfo,
                          bool sameEndianness) {
        return m_proxy.SetSubscribeInfo(name, alignInfo, sameEndianness);
    }
    void EraseSubscribeInfo(const std::string& name) { m_proxy.EraseSubscribeInfo(name); }
    bool HasNoCallback() const { return m_proxy.HasNoCallback(); }
    DDSAgent::NorthCLICBProxy& Proxy() { return m_proxy; }

private:
    DDSAgent::NorthCLICBProxy m_proxy;
    std::unique_ptr<DDSAgent::INorthCLIDDSAgent> m_agent;
};

}  // namespace Varnix::PF::Service
