#pragma once
// State notices of variable subscriptions: members that the controller deleted or hid.

#include <string>

#include "ddsagent/SubscriptionTypes.h"
#include "ExternalRegistry.h"

namespace Varnix::PF::External {

// The state callback of every variable subscription; name is its callback name followed by "SubStateNotify".
void VariableStateCallback(const std::string& name, const Service::SubStateData& notice);

// Applies a variable-change notice ({"delete": ..., "invisible": ...}) to the reader of the session's controller topic.
void HandleVariableChange(const SessionTopic& topic, const std::string& text);

}  // namespace Varnix::PF::External
