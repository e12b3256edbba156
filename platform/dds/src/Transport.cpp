#include "zvdds/Transport.h"

namespace Varnix::rtps {

ThreadManager* ThreadManager::GetInstance() {
    static ThreadManager* const instance = new ThreadManager();
    return instance;
}

int ThreadManager::AddResource(const ThreadConfig& config) {
    std::lock_guard lock(m_mutex);
    if (config.name.empty()) {
        return 1;
    }
    return m_resources.emplace(config.name, config).second ? 0 : 1;
}

int ThreadManager::DeleteResource(const std::string& name) {
    std::lock_guard lock(m_mutex);
    return m_resources.erase(name) == 1 ? 0 : 1;
}

TransportStack* TransportStack::GetInstance() {
    static TransportStack* const instance = new TransportStack();
    return instance;
}

int TransportStack::AddConfig(std::shared_ptr<BasicTransportConfig> config) {
    if (!config || config->name.empty()) {
        return 1;
    }
    std::lock_guard lock(m_mutex);
    const std::string name = config->name;
    return m_configs.emplace(name, std::move(config)).second ? 0 : 1;
}

int TransportStack::DeleteConfig(const std::string& name) {
    std::lock_guard lock(m_mutex);
    return m_configs.erase(name) == 1 ? 0 : 1;
}

std::shared_ptr<const BasicTransportConfig> TransportStack::Find(const std::string& name) {
    std::lock_guard lock(m_mutex);
    const auto found = m_configs.find(name);
    return found == m_configs.end() ? nullptr : found->second;
}

}  // namespace Varnix::rtps
