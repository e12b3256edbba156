#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dds/dynamic/DynamicData.h"
#include "ddsagent/DynMember.h"
#include "ddsagent/SampleStamps.h"
#include "zvdds/Entities.h"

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

    // What the agent holds, owned by it; null or empty where it has none (before Initial, or not in its mode).
    virtual Varnix::dds::ISubscriber* GetSubscriber() const = 0;
    virtual Varnix::dds::ITopic* GetTopic() const = 0;
    virtual Varnix::dds::IDataReader* GetDataReader() const = 0;
    virtual Varnix::dds::IDataReaderListener* GetListener() const = 0;
    // The sample that list mode reads every sample into.
    virtual Varnix::dds::DynamicSample* GetDynamicData() const = 0;
    // The topic's struct type in list mode.
    virtual const Varnix::dds::DynamicTypePtr& GetDynamicType() const = 0;
    // List mode: the members of the topic's type and the value position of each.
    virtual const DynMemberList& GetMemberList() const = 0;
    virtual const std::vector<std::uint32_t>& GetSecondaryList() const = 0;
};

}  // namespace Varnix::PF::DDSAgent
