#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ddsagent/SubStateData.h"
#include "objectmodel/DataClasses.h"

namespace Varnix::PF::Service {

// Values of one sample of a subscription: (topic id, the sample's attribute values).
using SubscribeDataCallback = std::function<void(const std::string&, const std::vector<AttributeData>&)>;

// State notices of a subscription: (its registered callback name, the notice). Empty: none.
using SubStateCallback = std::function<void(const std::string&, const SubStateData&)>;

}  // namespace Varnix::PF::Service
