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

SessionCallbacks Forget(RegistryState& registry, SessionKey session) {
    auto node = registry.SessionCallbackMap.extract(session);
    if (!node) {
        return {};
    }
    SessionCallbacks own = std::move(node.mapped());
    const auto keepProcess = [&](auto kind) {
        if (own.*kind == registry.*kind) {
            own.*kind = nullptr;
        }
    };
    keepProcess(&SessionCallbacks::UserDataCallback);
    keepProcess(&SessionCallbacks::UserSubChangeCallback);
    keepProcess(&SessionCallbacks::UserConnectStateCallback);
    keepProcess(&SessionCallbacks::UserDiagDataCallback);
    return own;
}

void LetGo(SessionCallbacks callbacks) {
    LetGo(std::move(callbacks.UserDataCallback));
    LetGo(std::move(callbacks.UserSubChangeCallback));
    LetGo(std::move(callbacks.UserConnectStateCallback));
    LetGo(std::move(callbacks.UserDiagDataCallback));
}

ExternalRegistry& ExternalRegistry::Instance() {
    static ExternalRegistry registry;
    return registry;
}

}  // namespace Varnix::PF::External
