#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "CallbackRegistration.h"
#include "external/ExternalCallbacks.h"

namespace Varnix::PF::External {

// What the session objects of the process share with the callback bridges: the caller's callbacks (the last
// registration serves every session) and the maps from subscription names to sessions and topics.
struct RegistryState {
    RegistrationPtr<DataCallback> UserDataCallback;
    RegistrationPtr<SubChangeCallback> UserSubChangeCallback;
    RegistrationPtr<ConnectStateCallback> UserConnectStateCallback;
    RegistrationPtr<DiagDataCallback> UserDiagDataCallback;
    // callback name of a subscription that a Subscribe or SubscribeDiag still makes -> the call's callback
    std::map<std::string, RegistrationPtr<DataCallback>> PendingDataCallbacks;
    std::map<std::string, RegistrationPtr<DiagDataCallback>> PendingDiagCallbacks;
    // change-topic callback name, and controller topic id of each variable subscription -> session id
    std::map<std::string, std::string> SubChangeSessionMap;
    // execution-state and redundancy callback names -> session id
    std::map<std::string, std::string> PlcStateSessionMap;
    // controller topic id -> callback name of a variable subscription
    std::map<std::string, std::string> TopicCallbackNameMap;
    // controller topic id -> station key of the session's DDS side
    std::map<std::string, std::string> TopicSubAddressMap;
    // diagnosis callback name -> language flag, and -> session id
    std::map<std::string, std::int32_t> DiagLanguageMap;
    std::map<std::string, std::string> DiagSessionMap;
};

// The process-wide registry behind one mutex. The bridges take a call of a caller's callback (CallbackCall) under it
// and make the call after it is released, so that the mutex is never held across a caller's callback. What holds
// for a callback that uses the interface again is what ISessionExternal.h says: the calls that would wait for what
// the callback's thread holds (the DDS engine's receive thread, a session's monitor, a DisConnect's locks) answer
// SER:IlegalCallInterface at once (RefusalInsideCallback), and a replacement made there does not wait (LetGo).
class ExternalRegistry {
public:
    static ExternalRegistry& Instance();

    // Runs change(state) under the mutex and returns its result.
    template <class Change>
    decltype(auto) Locked(Change&& change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::forward<Change>(change)(m_state);
    }

    // Makes `callback` the process's callback of its kind, in one step with what `alongside` changes; returns once
    // the calls of the callback it replaces have returned (LetGo).
    template <class Callback>
    void Replace(RegistrationPtr<Callback> RegistryState::*registered, Callback callback,
                 const std::function<void(RegistryState&)>& alongside = {}) {
        RegistrationPtr<Callback> replaced = Register(std::move(callback));
        Locked([&](RegistryState& registry) {
            if (alongside) {
                alongside(registry);
            }
            std::swap(replaced, registry.*registered);
        });
        LetGo(std::move(replaced));
    }

private:
    ExternalRegistry() = default;

    std::mutex m_mutex;
    RegistryState m_state;
};

// A call of the callback that takes a sample of the subscription `name`: the callback of the call that still makes
// it, otherwise the process's. Taken under the registry's mutex.
template <class Callback>
CallbackCall<Callback> CallbackFor(const std::map<std::string, RegistrationPtr<Callback>>& pending,
                                   const RegistrationPtr<Callback>& registered, const std::string& name) {
    const auto found = pending.find(name);
    return CallbackCall<Callback>(found != pending.end() ? found->second : registered);
}

// The callback of a Subscribe or SubscribeDiag while the call runs: it takes the samples of the call's own
// subscription, and becomes the process's callback only once the call has succeeded, so that a call that fails
// leaves the process's callback as it was. The registry's mutex is held for each change only, never across the
// exchange with the controller. Settling returns once the calls of the callback that goes (the replaced one, or
// the call's own after a failure) have returned.
template <class Callback>
class PendingCallback {
public:
    using Pending = std::map<std::string, RegistrationPtr<Callback>> RegistryState::*;
    using Registered = RegistrationPtr<Callback> RegistryState::*;

    PendingCallback(Pending pending, Registered registered, std::string name, Callback callback)
        : m_pending(pending), m_registered(registered), m_name(std::move(name)) {
        RegistrationPtr<Callback> registration = Register(std::move(callback));
        ExternalRegistry::Instance().Locked(
            [&](RegistryState& registry) { (registry.*m_pending)[m_name] = std::move(registration); });
    }
    ~PendingCallback() { Settle(false); }

    PendingCallback(const PendingCallback&) = delete;
    PendingCallback& operator=(const PendingCallback&) = delete;

    // Ends the hold; a call that succeeded makes its callback the process's.
    void Settle(bool succeeded) {
        RegistrationPtr<Callback> dropped;
        ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
            auto node = (registry.*m_pending).extract(m_name);
            if (node) {
                dropped = std::move(node.mapped());
                if (succeeded) {
                    std::swap(dropped, registry.*m_registered);
                }
            }
        });
        LetGo(std::move(dropped));
    }

private:
    Pending m_pending;
    Registered m_registered;
    std::string m_name;
};

}  // namespace Varnix::PF::External
