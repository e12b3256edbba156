#include "ExternalRegistry.h"

#include <atomic>

namespace Varnix::PF::External {

SessionKey NewSessionKey() {
    static std::atomic<SessionKey> last{kNoSession};
    return ++last;
}

SessionKey SessionOfCallback(const RegistryState& registry, const std::string& callbackName) {
    const auto found = registry.CallbackSessionMap.find(callbackName);
    return found == registry.CallbackSessionMap.end() ? kNoSession : found->second;
}

ExternalRegistry& ExternalRegistry::Instance() {
    static ExternalRegistry registry;
    return registry;
}

}  // namespace Varnix::PF::External
