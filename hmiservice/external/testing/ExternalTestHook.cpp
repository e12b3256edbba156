/*
 * Hands test programs a table of function pointers through one exported C function; everything
 * else here has internal linkage and is reached only through that table. The delivery entries
 * convert the caller's values and pass them to the callback bridges, on the calling thread. The
 * subscription and wrapping entries work on the process-wide registry inside a single Locked call
 * each, and the timing entries read or replace the session and alive settings.
 */
#include "ExternalTestHook.h"

#include "AliveTiming.h"
#include "CallbackBridges.h"
#include "ExternalRegistry.h"
#include "external/SessionExternalService.h"
#include "service/SessionTiming.h"

namespace Varnix::PF::External::TestHook {
namespace {

// Copies name, type and value by index; any other member of AttributeData keeps its default, and
// an empty list gives an empty result.
std::vector<AttributeData> ToAttributes(const std::vector<AttributeInfo>& values) {
    std::vector<AttributeData> attributes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        attributes[i].Name = values[i].Name;
        attributes[i].DataType = values[i].DataType;
        attributes[i].Value = values[i].Value;
    }
    return attributes;
}

void DeliverValues(const std::string& callbackName, const std::vector<AttributeInfo>& values) {
    SubCB(callbackName, ToAttributes(values));
}

void DeliverChange(const std::string& callbackName, const std::vector<AttributeInfo>& values) {
    SubChangeCountCB(callbackName, ToAttributes(values));
}

Subscriptions CurrentSubscriptions() {
    return ExternalRegistry::Instance().Locked([](RegistryState& registry) {
        // Starts from the whole change map; the loop below then erases each name that a topic maps
        // to, so only names without a topic remain.
        Subscriptions subscriptions{registry.SubChangeSessionMap, registry.PlcStateSessionMap, {}};
        for (const auto& [topic, name] : registry.TopicCallbackNameMap) {
            subscriptions.changeSessions.erase(name);
            // Keyed by the topic id alone: if two sessions hold the same id, the one visited later
            // stays.
            subscriptions.topicCallbacks[topic.topicId] = name;
        }
        for (const auto& [name, sessionId] : registry.PlcStateSessionMap) {
            const SessionKey session = SessionOfCallback(registry, name);
            for (const auto& [topic, station] : registry.TopicSubAddressMap) {
                if (topic.session == session) {
                    subscriptions.stateStations[name] = station;
                }
            }
        }
        return subscriptions;
    });
}

DataCallback WrapDataCallback(const std::function<DataCallback(const DataCallback&)>& wrap) {
    return ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        // Without a process callback this is an empty function, so wrap must accept one.
        const DataCallback registered = registry.UserDataCallback ? registry.UserDataCallback->Function() : nullptr;
        registry.UserDataCallback = Register(wrap(registered));
        // A session with a data callback of its own hands its samples to that one, not to the process's.
        for (auto& [session, callbacks] : registry.SessionCallbackMap) {
            if (callbacks.UserDataCallback) {
                // wrap runs again for each session callback, so state its wrappers should share
                // must live outside them.
                callbacks.UserDataCallback = Register(wrap(callbacks.UserDataCallback->Function()));
            }
        }
        return registered;
    });
}

Timing CurrentTiming() {
    const Service::SessionTiming session = Service::SessionTimingSetting().Get();
    const AliveTiming alive = AliveTimingSetting().Get();
    // Filled by position: four session values, then five alive values.
    return {session.connectWait,        session.handshakeDeadline, session.monitorPeriod, session.heartbeatIdle,
            alive.firstSampleAllowance, alive.checkPause,          alive.warnAge,         alive.expireAge,
            alive.subscribePause};
}

// Replaces all nine values, so to change one, start from CurrentTiming.
void SetTiming(const Timing& timing) {
    Service::SessionTimingSetting().Set(
        {timing.connectWait, timing.handshakeDeadline, timing.monitorPeriod, timing.heartbeatIdle});
    AliveTimingSetting().Set({timing.aliveFirstSample, timing.aliveCheckPause, timing.aliveWarnAge,
                              timing.aliveExpireAge, timing.aliveSubscribePause});
}

// Also positional: the order must match the members of Entries.
constexpr Entries kEntries{DeliverValues,
                           DeliverChange,
                           CurrentSubscriptions,
                           WrapDataCallback,
                           CurrentTiming,
                           SetTiming,
                           SessionExternalService::CreateSessionExternal,
                           SessionExternalService::DestroySessionExternal};

}  // namespace
}  // namespace Varnix::PF::External::TestHook

// C linkage keeps the name unmangled for lookup by name; the table is static, so callers must not
// free it or use it after unloading the library.
extern "C" ZVHMI_EXPORT const Varnix::PF::External::TestHook::Entries* ZvHmiTestHooks() {
    return &Varnix::PF::External::TestHook::kEntries;
}
