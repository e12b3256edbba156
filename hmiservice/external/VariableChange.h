#pragma once
// State notices of variable subscriptions: members that the controller deleted or hid.

#include <string>

#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::External {

// The state callback of every variable subscription; name is its callback name followed by "SubStateNotify".
void VariableStateCallback(const std::string& name, const Service::SubStateData& notice);

// Applies a variable-change notice ({"delete": ..., "invisible": ...}) to the controller topic's reader.
void HandleVariableChange(const std::string& topicId, const std::string& text);

}  // namespace Varnix::PF::External
