#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "CallbackRegistration.h"
#include "external/ExternalCallbacks.h"

namespace Varnix::PF::External {

// A session object of the process, as the registry names it: a number no other session object of the process has.
// Controllers name sessions and topics with ids that two controllers may both hand out; the registry does not.
using SessionKey = std::uint64_t;
// Names no session object: what the readers report under a name the registry does not know goes to the process's
// callbacks.
inline constexpr SessionKey kNoSession = 0;

// The callbacks registered through one session object, one of each kind; and, in RegistryState, the process's (the
// last registration of each kind through any session, whatever became of that session since, until the process's
// last session object is destroyed), which serves the sessions without one of their own.
struct SessionCallbacks {
    RegistrationPtr<DataCallback> UserDataCallback;
    RegistrationPtr<SubChangeCallback> UserSubChangeCallback;
    RegistrationPtr<ConnectStateCallback> UserConnectStateCallback;
    RegistrationPtr<DiagDataCallback> UserDiagDataCallback;
};

template <class Callback>
using CallbackKind = RegistrationPtr<Callback> SessionCallbacks::*;

// A variable subscription, as a session's controller names it.
struct SessionTopic {
    SessionKey session = kNoSession;
    std::string topicId;
    auto operator<=>(const SessionTopic&) const = default;
};

// What the session objects of the process share with the callback bridges: the callbacks (each session's own and the
// process's) and the maps from subscription names to sessions and topics.
struct RegistryState : SessionCallbacks {
    // The session objects of the process that exist (Admit, Forget), and the key the last one was given.
    std::size_t LiveSessions = 0;
    SessionKey LastSessionKey = kNoSession;
    std::map<SessionKey, SessionCallbacks> SessionCallbackMap;
    // callback name of each subscription of a session -> the session, whose own callbacks take what it reports
    std::map<std::string, SessionKey> CallbackSessionMap;
    // callback name of a subscription that a Subscribe or SubscribeDiag still makes -> the call's callback
    std::map<std::string, RegistrationPtr<DataCallback>> PendingDataCallbacks;
    std::map<std::string, RegistrationPtr<DiagDataCallback>> PendingDiagCallbacks;
    // change-topic callback name, and callback name of each variable subscription -> session id
    std::map<std::string, std::string> SubChangeSessionMap;
    // execution-state and redundancy callback names -> session id
    std::map<std::string, std::string> PlcStateSessionMap;
    // a session's controller topic id -> callback name of the variable subscription
    std::map<SessionTopic, std::string> TopicCallbackNameMap;
    // a session's controller topic id -> station key of the session's DDS side
    std::map<SessionTopic, std::string> TopicSubAddressMap;
    // diagnosis callback name -> language flag, and -> session id
    std::map<std::string, std::int32_t> DiagLanguageMap;
    std::map<std::string, std::string> DiagSessionMap;
};

// The callbacks that `registration` replaced and that no session holds any more: those to let go.
template <class Callback>
struct Replaced {
    RegistrationPtr<Callback> own;
    RegistrationPtr<Callback> process;
};

// Makes `registration` the session's callback of its kind and the process's; the caller holds the registry's mutex.
// An empty function object is no callback: the session's own goes, and the session falls back to the process's.
template <class Callback>
Replaced<Callback> Install(RegistryState& registry, SessionKey session, CallbackKind<Callback> kind,
                           RegistrationPtr<Callback> registration) {
    if (!registration->Function()) {
        RegistrationPtr<Callback> own = std::exchange(registry.SessionCallbackMap[session].*kind, nullptr);
        return {own != registry.*kind ? std::move(own) : nullptr, nullptr};
    }
    Replaced<Callback> replaced{std::exchange(registry.SessionCallbackMap[session].*kind, registration),
                                std::exchange(registry.*kind, std::move(registration))};
    for (const auto& [key, callbacks] : registry.SessionCallbackMap) {
        if (callbacks.*kind == replaced.process) {
            replaced.process = nullptr;
        }
    }
    if (replaced.process == replaced.own) {
        replaced.process = nullptr;
    }
    return replaced;
}

template <class Callback>
void LetGo(Replaced<Callback> replaced) {
    LetGo(std::move(replaced.own));
    LetGo(std::move(replaced.process));
}

// A new session object of the process: its key. The caller holds the registry's mutex.
SessionKey Admit(RegistryState& registry);

// The callbacks that go with a session object that goes out of the registry: its own, but those that are the
// process's; and, with the process's last session object, the process's.
struct Forgotten {
    SessionCallbacks own;
    SessionCallbacks process;
};
// Takes the callbacks of a session object that goes out of the registry; the caller holds the registry's mutex. Its
// own that are the process's stay so, serving the other sessions, until another registration replaces them (Install)
// or the process's last session object goes: that one takes the process's along, so that nothing of a program's code
// stays reachable from the library once every session object of the process is destroyed.
Forgotten Forget(RegistryState& registry, SessionKey session);
// Returns once the calls of the callbacks under way have returned and the callbacks are destroyed (LetGo of each).
void LetGo(Forgotten callbacks);

// A call of the session's own callback of the kind, else of the process's; taken under the registry's mutex.
template <class Callback>
CallbackCall<Callback> SessionCallback(const RegistryState& registry, SessionKey session, CallbackKind<Callback> kind) {
    const auto own = registry.SessionCallbackMap.find(session);
    if (own != registry.SessionCallbackMap.end() && own->second.*kind != nullptr) {
        return CallbackCall<Callback>(own->second.*kind);
    }
    return CallbackCall<Callback>(registry.*kind);
}

// The session whose subscription the callback name is; kNoSession when none is known.
SessionKey SessionOfCallback(const RegistryState& registry, const std::string& callbackName);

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

    // Makes `callback` the session's callback of its kind, and the process's, in one step with what `alongside`
    // changes; returns once the calls of the callbacks it replaces, that no session holds any more, have returned
    // (LetGo).
    template <class Callback>
    void Replace(SessionKey session, CallbackKind<Callback> kind, Callback callback,
                 const std::function<void(RegistryState&)>& alongside = {}) {
        RegistrationPtr<Callback> registration = Register(std::move(callback));
        Replaced<Callback> replaced = Locked([&](RegistryState& registry) {
            if (alongside) {
                alongside(registry);
            }
            return Install(registry, session, kind, std::move(registration));
        });
        LetGo(std::move(replaced));
    }

private:
    ExternalRegistry() = default;

    std::mutex m_mutex;
    RegistryState m_state;
};

// A call of the callback that takes a sample of the subscription `name`: the callback of the call that still makes
// it, otherwise its session's, otherwise the process's. Taken under the registry's mutex.
template <class Callback>
CallbackCall<Callback> CallbackFor(const std::map<std::string, RegistrationPtr<Callback>>& pending,
                                   const RegistryState& registry, CallbackKind<Callback> kind,
                                   const std::string& name) {
    const auto found = pending.find(name);
    if (found != pending.end()) {
        return CallbackCall<Callback>(found->second);
    }
    return SessionCallback(registry, SessionOfCallback(registry, name), kind);
}

// The callback of a Subscribe or SubscribeDiag while the call runs: it takes the samples of the call's own
// subscription, and becomes the session's callback and the process's only once the call has succeeded, so that a call
// that fails leaves the callbacks as they were. The registry's mutex is held for each change only, never across the
// exchange with the controller. Settling returns once the calls of the callbacks that go (those replaced, or the
// call's own after a failure) have returned.
template <class Callback>
class PendingCallback {
public:
    using Pending = std::map<std::string, RegistrationPtr<Callback>> RegistryState::*;

    PendingCallback(Pending pending, CallbackKind<Callback> kind, SessionKey session, std::string name,
                    Callback callback)
        : m_pending(pending), m_kind(kind), m_session(session), m_name(std::move(name)) {
        RegistrationPtr<Callback> registration = Register(std::move(callback));
        ExternalRegistry::Instance().Locked(
            [&](RegistryState& registry) { (registry.*m_pending)[m_name] = std::move(registration); });
    }
    ~PendingCallback() { Settle(false); }

    PendingCallback(const PendingCallback&) = delete;
    PendingCallback& operator=(const PendingCallback&) = delete;

    // Ends the hold; a call that succeeded makes its callback the session's and the process's, and the subscription
    // the session's.
    void Settle(bool succeeded) {
        Replaced<Callback> dropped;
        ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
            auto node = (registry.*m_pending).extract(m_name);
            if (!node) {
                return;
            }
            if (!succeeded) {
                dropped.own = std::move(node.mapped());
                return;
            }
            dropped = Install(registry, m_session, m_kind, std::move(node.mapped()));
            registry.CallbackSessionMap[m_name] = m_session;
        });
        LetGo(std::move(dropped));
    }

private:
    Pending m_pending;
    CallbackKind<Callback> m_kind;
    SessionKey m_session;
    std::string m_name;
};

}  // namespace Varnix::PF::External
