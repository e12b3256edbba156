/*
 * Translates what the session service and the subscriptions report into calls of the caller's
 * callbacks. Each of the three entry points fetches its callback inside the registry's Locked as a
 * CallbackCall, which counts itself at once, and calls it only after Locked has returned.
 * SubChangeCountCB also finds the session id behind the callback name and then picks the report by
 * each value's DataType. A map of changed topics takes a second trip to the registry, in
 * ReportChangedTopics, to turn topic ids into callback names.
 */
#include "CallbackBridges.h"

#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "common/LogStatement.h"
#include "ExternalRegistry.h"

namespace Varnix::PF::External {

namespace {

#define ZV_FN_SUB_CB "Varnix::PF::External::SubCB"
#define ZV_FN_SUB_CHANGE "Varnix::PF::External::SubChangeCountCB"
#define ZV_FN_L4 "Varnix::PF::External::HMIMonitorL4CB"

// Indexed by the number of the L4 state, so the order must follow those numbers and the length
// must match the range check in HMIMonitorL4CB.
constexpr const char* kStateTexts[] = {"NotConnected", "Connecting", "Connected", "DisConnected", "PreDisConnect"};
constexpr std::size_t kRoleOffset = 8;

// The little-endian 32-bit number at offset; bytes that the value lacks read as 0.
std::uint32_t ReadLe32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t number = 0;
    // The size check keeps a short value from being read past its end, so an offset beyond the end
    // gives 0. The bytes 2C 01 alone give 0x2C + 0x100 = 300.
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        number |= std::uint32_t{bytes[offset + i]} << (8 * i);
    }
    return number;
}

// Key and value lines, alternately; a later key replaces an earlier one, a key without a value is dropped.
std::map<std::string, std::string> ReadLinePairs(const std::vector<std::uint8_t>& bytes) {
    std::map<std::string, std::string> pairs;
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::string key;
    std::string value;
    // Both reads must succeed before a pair is stored. The lines a, 1, a, 2, b leave only a = 2:
    // the second a overwrites the first, and b has no value line.
    while (std::getline(text, key) && std::getline(text, value)) {
        pairs[key] = value;
    }
    return pairs;
}

std::string SizeText(const std::string& callbackName, std::size_t count) {
    return callbackName + " mapSize: " + std::to_string(count);
}

void ReportChangedTopics(const CallbackCall<SubChangeCallback>& onChange, SessionKey session,
                         const std::string& sessionId, const std::vector<std::uint8_t>& bytes) {
    const std::map<std::string, std::string> topics = ReadLinePairs(bytes);
    std::vector<std::string> names;
    // Names are gathered under the registry's lock, while logging and the caller's callback wait
    // until it is released. The caller of this function keeps onChange alive, so the call stays
    // counted throughout.
    ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        for (const auto& [topicId, value] : topics) {
            // The key holds the session as well as the topic id, so the same id in another session
            // does not match.
            const auto name = registry.TopicCallbackNameMap.find(SessionTopic{session, topicId});
            if (name != registry.TopicCallbackNameMap.end()) {
                names.push_back(name->second);
            }
        }
    });
    ZV_LOG(Info, ZV_FN_SUB_CHANGE, "Changed Topics:", "");
    for (const auto& [topicId, value] : topics) {
        ZV_LOG(Info, ZV_FN_SUB_CHANGE, "", topicId + ":" + value);
    }
    ZV_LOG(Info, ZV_FN_SUB_CHANGE, "Changed CBNames:", "");
    for (const std::string& name : names) {
        ZV_LOG(Info, ZV_FN_SUB_CHANGE, "", name);
    }
    // Topics without a registered name are logged above but not handed on. If A and B changed and
    // only A has a name, the callback gets one name; if neither has, it is not called.
    if (!names.empty()) {
        onChange(sessionId, names, eSubChangeState::Variable);
    }
}

}  // namespace

void SubCB(const std::string& callbackName, const std::vector<AttributeData>& values) {
    ZV_LOG(Trace, ZV_FN_SUB_CB, "callback begin, topicId: ", SizeText(callbackName, values.size()));
    std::vector<AttributeInfo> items;
    items.reserve(values.size());
    for (const AttributeData& value : values) {
        items.push_back(AttributeInfo{value.Name, value.Value, value.DataType});
    }
    // The CallbackCall is made while the lock is held, so a replacement that follows finds it
    // counted and waits. Making it after Locked returned would let the callback be replaced and
    // destroyed in between.
    const CallbackCall<DataCallback> onData = ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        return CallbackFor(registry.PendingDataCallbacks, registry, &SessionCallbacks::UserDataCallback, callbackName);
    });
    if (onData) {
        onData(callbackName, items);
    }
    // onData still exists here, so a thread replacing the callback waits until this function has
    // returned, not just until the callback has.
    ZV_LOG(Trace, ZV_FN_SUB_CB, "callback end, topicId: ", SizeText(callbackName, values.size()));
}

void SubChangeCountCB(const std::string& callbackName, const std::vector<AttributeData>& values) {
    std::optional<std::string> changeSession;
    std::optional<std::string> stateSession;
    SessionKey session = kNoSession;
    const auto onChange = ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        session = SessionOfCallback(registry, callbackName);
        if (const auto found = registry.SubChangeSessionMap.find(callbackName);
            found != registry.SubChangeSessionMap.end()) {
            // The change map is asked first; the state map counts only for a name that the change
            // map lacks.
            changeSession = found->second;
        } else if (const auto state = registry.PlcStateSessionMap.find(callbackName);
                   state != registry.PlcStateSessionMap.end()) {
            stateSession = state->second;
        }
        return SessionCallback(registry, session, &SessionCallbacks::UserSubChangeCallback);
    });
    // Without a callback the function ends before the session id is checked, so an unknown name is
    // logged as an error only when there is somebody to call.
    if (!onChange) {
        return;
    }
    std::string sessionId;
    if (changeSession) {
        sessionId = *changeSession;
        ZV_LOG(Info, ZV_FN_SUB_CHANGE, "SessionId: ", sessionId + " recv SubChanged");
    } else if (stateSession) {
        sessionId = *stateSession;
        ZV_LOG(Info, ZV_FN_SUB_CHANGE, "SessionId: ", sessionId + " recv PLCState Changed");
    } else {
        ZV_LOG(Error, ZV_FN_SUB_CHANGE, "Topic Not Find!!!", "");
        return;
    }

    // One sample may carry several values, and each is reported by a call of its own. A value of
    // another DataType is passed over without a log line.
    for (const AttributeData& value : values) {
        if (value.DataType == "map<string,string>") {
            ReportChangedTopics(onChange, session, sessionId, value.Value);
        } else if (value.DataType == "RTExecutionState") {
            const std::uint32_t state = ReadLe32(value.Value, 0);
            // States 3, 7 and 8 are reported as "Run" and every other number as "Stop": 7 gives
            // "Run", 4 gives "Stop".
            const bool running = state == 3 || state == 7 || state == 8;
            ZV_LOG(Info, ZV_FN_SUB_CHANGE, "SessionId: ", sessionId + " plc state change to " + std::to_string(state));
            onChange(sessionId, {running ? "Run" : "Stop"}, eSubChangeState::PLCState);
        } else if (value.DataType == "RedundancyInfo") {
            // The role is read from bytes 8 to 11 of the value; 0 is reported as "Active", any
            // other number as "Backup".
            const std::uint32_t role = ReadLe32(value.Value, kRoleOffset);
            ZV_LOG(Info, ZV_FN_SUB_CHANGE, "SessionId: ", sessionId + " redun role change to " + std::to_string(role));
            onChange(sessionId, {role == 0 ? "Active" : "Backup"}, eSubChangeState::Redundancy);
        }
    }
}

void HMIMonitorL4CB(SessionKey session, const std::string& sessionId, Service::eL4State state, const std::string&) {
    const auto number = static_cast<std::int32_t>(state);
    ZV_LOG(Info, ZV_FN_L4, "l4State: ", std::to_string(number));
    // Guards the index into kStateTexts below. A number outside 0 to 4 ends here, before the
    // registry is asked, and the caller hears nothing of it.
    if (number < 0 || number > 4) {
        std::cout << "State error: " << number << std::endl;
        return;
    }
    const auto onState = ExternalRegistry::Instance().Locked([session](RegistryState& registry) {
        return SessionCallback(registry, session, &SessionCallbacks::UserConnectStateCallback);
    });
    if (onState) {
        onState(sessionId, kStateTexts[number]);
    }
    ZV_LOG(Info, ZV_FN_L4, "eConnectState: ", std::to_string(number));
}

}  // namespace Varnix::PF::External
