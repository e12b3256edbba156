#pragma once
// How the subscription client sets up the QoS of the entities it creates: every record starts from this
// system's defaults (zvdds/Qos.h) and these functions set what differs.

#include <cstdint>
#include <string>
#include <vector>

#include "zvdds/Qos.h"

namespace Varnix::PF::DDSAgent {

inline constexpr std::int32_t kReaderQosReliable = 1;    // reliable, transient local
inline constexpr std::int32_t kReaderQosBestEffort = 2;  // best effort, volatile

// Resets the reader QoS to the defaults, then applies the mode. False, leaving the defaults, for any other
// mode.
bool ApplyReaderQosMode(Varnix::dds::DataReaderQos& qos, std::int32_t mode);
// Resets the topic QoS to the defaults; always true.
bool ResetTopicQos(Varnix::dds::TopicQos& qos);
// Replaces the partition names by `names`; always true.
bool ResetPartitionQos(Varnix::dds::PartitionQosPolicy& policy, const std::vector<std::string>& names);

}  // namespace Varnix::PF::DDSAgent
