// What tests of programs that load the library (the driver plug-in's) reach beside the session interface, in the
// library's test build (ZVHMIServiceTesting): the samples its subscription readers hand to the caller's callbacks,
// played without a controller's DDS side, the subscription names the process holds, the library's timing, and
// sessions of that copy of the library. The test build exports one C function, kEntriesSymbol, that gives them
// as a table; a program finds it with dlsym in the library it loaded.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "external/ExternalCallbacks.h"
#include "external/ExternalRecords.h"
#include "external/ISessionExternal.h"

namespace Varnix::PF::External::TestHook {

// The subscription names of the process, copied.
struct Subscriptions {
    std::map<std::string, std::string> changeSessions;  // change-topic callback name -> session id
    std::map<std::string, std::string> stateSessions;   // execution-state and redundancy callback name -> session id
    std::map<std::string, std::string> topicCallbacks;  // controller topic id -> data callback name
    // execution-state and redundancy callback name -> station ("address:port") of its session's variable
    // subscriptions, for a session that has one: it tells apart sessions of controllers that hand out the same ids
    std::map<std::string, std::string> stateStations;
};

// The library's waits and periods, the product's own until a test sets others, so that a test sees time-outs and
// periods pass without waiting them out. A session uses those in force when it connects.
struct Timing {
    std::chrono::milliseconds connectWait;          // for the controller to accept the TCP connect
    std::chrono::milliseconds handshakeDeadline;    // the whole TLS handshake
    std::chrono::milliseconds monitorPeriod;        // between two steps of a session's monitor thread
    std::chrono::milliseconds heartbeatIdle;        // without traffic before the monitor sends a heartbeat
    std::chrono::milliseconds aliveFirstSample;     // added to its ages until the first alive sample
    std::chrono::milliseconds aliveCheckPause;      // between two of its checks of the last sample's age
    std::chrono::milliseconds aliveWarnAge;         // past this age it warns
    std::chrono::milliseconds aliveExpireAge;       // past this age it disconnects the session
    std::chrono::milliseconds aliveSubscribePause;  // before the alive flag's subscription is tried again
};

struct Entries {
    // As the reader of a variable subscription does: `values` go to the data callback, named `callbackName`.
    void (*deliverValues)(const std::string& callbackName, const std::vector<AttributeInfo>& values);
    // As the readers of the change-topic, execution-state and redundancy subscriptions do: `values` go to the
    // change callback under `callbackName`.
    void (*deliverChange)(const std::string& callbackName, const std::vector<AttributeInfo>& values);
    Subscriptions (*currentSubscriptions)();
    // Puts wrap(registered) in place of the process's data callback and of each session's own, in one step; returns
    // the process's that it replaced.
    DataCallback (*wrapDataCallback)(const std::function<DataCallback(const DataCallback&)>& wrap);
    Timing (*currentTiming)();
    void (*setTiming)(const Timing& timing);
    // The factory functions of this copy of the library.
    ISessionExternal* (*createSession)();
    bool (*destroySession)(ISessionExternal*& session);
};

inline constexpr const char* kEntriesSymbol = "ZvHmiTestHooks";
using EntriesFunction = const Entries* (*)();

// Sets a timing for its own lifetime, then puts back the one it found.
class ScopedTiming {
public:
    ScopedTiming(const Entries& hooks, const Timing& timing) : m_hooks(hooks), m_saved(hooks.currentTiming()) {
        m_hooks.setTiming(timing);
    }
    ~ScopedTiming() { m_hooks.setTiming(m_saved); }
    ScopedTiming(const ScopedTiming&) = delete;
    ScopedTiming& operator=(const ScopedTiming&) = delete;

private:
    const Entries& m_hooks;
    Timing m_saved;
};

}  // namespace Varnix::PF::External::TestHook
