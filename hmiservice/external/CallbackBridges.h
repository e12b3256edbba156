#pragma once
// The functions that the session service and the DDS readers call, and that hand what they get to the
// caller's callbacks in the records and texts of the exported interface.

#include <string>
#include <vector>

#include "ExternalRegistry.h"
#include "objectmodel/DataClasses.h"
#include "service/eL4State.h"

namespace Varnix::PF::External {

// Each reports to the callback of its kind that the session whose subscription or monitor reports registered, else to
// the process's.

// Values of a variable subscription, to the caller's data callback.
void SubCB(const std::string& callbackName, const std::vector<AttributeData>& values);

// Samples of the change-topic, execution-state and redundancy subscriptions, to the caller's change callback.
void SubChangeCountCB(const std::string& callbackName, const std::vector<AttributeData>& values);

// A session's connection state, to the caller's connect-state callback as text; the session object's monitor binds
// `session`.
void HMIMonitorL4CB(SessionKey session, const std::string& sessionId, Service::eL4State state, const std::string& text);

}  // namespace Varnix::PF::External
