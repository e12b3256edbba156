#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "external/ExternalCallbacks.h"

namespace Varnix::PF::External {

// What the session objects of the process share with the callback bridges: the caller's callbacks (the last
// registration serves every session) and the maps from subscription names to sessions and topics.
struct RegistryState {
    DataCallback UserDataCallback;
    SubChangeCallback UserSubChangeCallback;
    ConnectStateCallback UserConnectStateCallback;
    DiagDataCallback UserDiagDataCallback;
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

// The process-wide registry behind one mutex. Callers copy what they need under it and call the caller's
// callbacks after it is released, so that a callback may use the interface again.
class ExternalRegistry {
public:
    static ExternalRegistry& Instance();

    // Runs change(state) under the mutex and returns its result.
    template <class Change>
    decltype(auto) Locked(Change&& change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::forward<Change>(change)(m_state);
    }

private:
    ExternalRegistry() = default;

    std::mutex m_mutex;
    RegistryState m_state;
};

}  // namespace Varnix::PF::External
