#pragma once
// The caller's callbacks. Each may be empty; the library copies what it is given and calls it on its own
// threads. Each session reports to the callbacks registered through it; one that has none of a kind reports to the
// last one registered through any session. What a callback uses must live until the calls that register others in
// its place have returned. ISessionExternal.h tells which calls register, which threads call back and which calls a
// callback may make.
//
// What the library hands to a callback by reference (the texts, the lists and what they hold) is the library's and
// lives for the call only: a callback copies what it keeps.

#include <functional>
#include <string>
#include <vector>

#include "external/ExternalRecords.h"

namespace Varnix::PF::External {

// Values of a subscription: (its TopicId, one item per subscribed variable). The bytes of each value: AttributeInfo
// in ExternalRecords.h. The callback gets the values as the controller publishes them, not once per change: changes
// that come faster than the subscription's cycle are merged, and the callback sees the values as they stand then.
using DataCallback = std::function<void(const std::string& topicId, const std::vector<AttributeInfo>& values)>;

// Changes of the controller: (session id, items, reason); eSubChangeState tells what the items are.
using SubChangeCallback =
    std::function<void(const std::string& sessionId, const std::vector<std::string>& items, eSubChangeState reason)>;

// Connection state: (session id, "NotConnected", "Connecting", "Connected", "DisConnected" or "PreDisConnect");
// ISessionExternal::MonitorConnectState tells which of them come.
using ConnectStateCallback = std::function<void(const std::string& sessionId, std::string state)>;

// New diagnosis records: (the diagnosis subscription's callback name, session id, the records).
using DiagDataCallback = std::function<void(const std::string& callbackName, const std::string& sessionId,
                                            const std::vector<DiagText>& records)>;

}  // namespace Varnix::PF::External
