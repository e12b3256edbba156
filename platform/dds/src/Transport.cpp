#include "zvdds/Transport.h"

#include <new>

namespace Varnix::rtps {
namespace {

// Made in the library's own storage and never destroyed, as participants may still go while the program ends. Their
// registrations go with the last participant, so nothing of it stays on the heap once the library has gone.
template <class Registry>
Registry* KeptForTheProcess() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* const instance = new (storage) Registry();
    return instance;
}

}  // namespace

ThreadManager* ThreadManager::GetInstance() { return KeptForTheProcess<ThreadManager>(); }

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

TransportStack* TransportStack::GetInstance() { return KeptForTheProcess<TransportStack>(); }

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
