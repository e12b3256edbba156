#pragma once

#include <cstdint>
#include <string>

#include "ddsagent/SampleStamps.h"

namespace Varnix::PF::DDSAgent {

class NorthCLICBProxy;

// Receives one value topic: its type, topic, subscriber, reader and the reader's listener, which hands every
// sample's values to the topic's callback proxy.
class INorthCLIDDSAgent {
public:
    virtual ~INorthCLIDDSAgent() = default;
    // Creates the entities; false, with an ERROR line, when one cannot be made. `reliable`: a reliable,
    // transient-local reader instead of a best-effort, volatile one. The proxy must outlive the agent; every sample
    // stamps the sessions in `stamps`.
    virtual bool Initial(const std::string& topic, NorthCLICBProxy* proxy, const std::uint32_t* modelVersion,
                         Service::SampleStampSetPtr stamps, const bool* reliable) = 0;
};

}  // namespace Varnix::PF::DDSAgent
