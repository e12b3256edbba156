// What tests and benchmarks of programs built on the library reach beside the session interface: the samples its
// subscription readers hand to the caller's callbacks, played without a controller's DDS side, and the
// subscription names the process holds.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "external/ExternalCallbacks.h"
#include "external/ExternalRecords.h"

namespace Varnix::PF::External::TestHook {

// As the reader of a variable subscription does: `values` go to the data callback, named `callbackName`.
void DeliverValues(const std::string& callbackName, const std::vector<AttributeInfo>& values);

// As the readers of the change-topic, execution-state and redundancy subscriptions do: `values` go to the change
// callback under `callbackName`.
void DeliverChange(const std::string& callbackName, const std::vector<AttributeInfo>& values);

// The subscription names of the process, copied.
struct Subscriptions {
    std::map<std::string, std::string> changeSessions;  // change-topic callback name, controller topic -> session id
    std::map<std::string, std::string> stateSessions;   // execution-state and redundancy callback name -> session id
    std::map<std::string, std::string> topicCallbacks;  // controller topic id -> data callback name
};
Subscriptions CurrentSubscriptions();

// Puts wrap(registered) in place of the registered data callback, in one step; returns the one it replaced.
DataCallback WrapDataCallback(const std::function<DataCallback(const DataCallback&)>& wrap);

}  // namespace Varnix::PF::External::TestHook
