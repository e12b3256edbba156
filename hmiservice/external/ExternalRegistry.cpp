/*
 * Counts the process's session objects in and out, and takes back the callbacks that go with each.
 * Forget runs under the registry's mutex and only moves registrations into its result. LetGo,
 * which waits for calls under way, is for after the release, so that waiting does not hold up
 * other users of the registry.
 */
#include "ExternalRegistry.h"

#include <utility>

namespace Varnix::PF::External {

SessionKey Admit(RegistryState& registry) {
    ++registry.LiveSessions;
    // Incremented before it is returned, so the first key is 1 and 0 stays kNoSession.
    return ++registry.LastSessionKey;
}

SessionKey SessionOfCallback(const RegistryState& registry, const std::string& callbackName) {
    const auto found = registry.CallbackSessionMap.find(callbackName);
    return found == registry.CallbackSessionMap.end() ? kNoSession : found->second;
}

Forgotten Forget(RegistryState& registry, SessionKey session) {
    Forgotten forgotten;
    if (auto node = registry.SessionCallbackMap.extract(session)) {
        forgotten.own = std::move(node.mapped());
    }
    // Counts down even when the session registered no callback, so each Forget needs one earlier
    // Admit: the count is unsigned and would wrap below 0.
    const bool last = --registry.LiveSessions == 0;
    const auto take = [&](auto kind) {
        if (last) {
            forgotten.process.*kind = std::exchange(registry.*kind, nullptr);
        }
        // One that is the process's stays, or goes as the process's.
        if (forgotten.own.*kind == registry.*kind || forgotten.own.*kind == forgotten.process.*kind) {
            // With other sessions left, the registry still holds this registration and it must
            // live on; with the last one gone, forgotten.process holds it, and clearing it here
            // lets it go only once.
            forgotten.own.*kind = nullptr;
        }
    };
    take(&SessionCallbacks::UserDataCallback);
    take(&SessionCallbacks::UserSubChangeCallback);
    take(&SessionCallbacks::UserConnectStateCallback);
    take(&SessionCallbacks::UserDiagDataCallback);
    return forgotten;
}

namespace {

void LetGo(SessionCallbacks callbacks) {
    LetGo(std::move(callbacks.UserDataCallback));
    LetGo(std::move(callbacks.UserSubChangeCallback));
    LetGo(std::move(callbacks.UserConnectStateCallback));
    LetGo(std::move(callbacks.UserDiagDataCallback));
}

}  // namespace

void LetGo(Forgotten callbacks) {
    LetGo(std::move(callbacks.own));
    LetGo(std::move(callbacks.process));
}

ExternalRegistry& ExternalRegistry::Instance() {
    static ExternalRegistry registry;
    return registry;
}

}  // namespace Varnix::PF::External
