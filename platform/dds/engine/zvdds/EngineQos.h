// How our QoS records become the engine's: the policies they name, set on a Fast DDS QoS record. Used by the
// layer's sources and by programs that set up a plain Fast DDS reader beside ours, so that both get the same QoS.
#pragma once

#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>

#include "zvdds/Qos.h"

namespace Varnix::dds::fast {

// The history memory of our readers and writers.
constexpr auto kMemoryPolicy = eprosima::fastrtps::rtps::DYNAMIC_REUSABLE_MEMORY_MODE;

// Sets the policies our QoS records name (reliability, history, resource limits, durability) on the engine's
// QoS record of a topic, reader or writer.
template <class Native, class Ours>
void ApplyPolicies(Native& native, const Ours& qos) {
    namespace fdds = eprosima::fastdds::dds;
    native.reliability().kind = qos.reliability.kind == RELIABLE_RELIABILITY_QOS ? fdds::RELIABLE_RELIABILITY_QOS
                                                                                 : fdds::BEST_EFFORT_RELIABILITY_QOS;
    native.reliability().max_blocking_time = {qos.reliability.maxBlockingTime.seconds,
                                              qos.reliability.maxBlockingTime.nanosec};
    native.history().kind =
        qos.history.kind == KEEP_ALL_HISTORY_QOS ? fdds::KEEP_ALL_HISTORY_QOS : fdds::KEEP_LAST_HISTORY_QOS;
    native.history().depth = qos.history.depth;
    native.resource_limits().max_samples = qos.resourceLimits.maxSamples;
    native.resource_limits().max_instances = qos.resourceLimits.maxInstances;
    native.resource_limits().max_samples_per_instance = qos.resourceLimits.maxSamplesPerInstance;
    native.resource_limits().allocated_samples = qos.resourceLimits.allocatedSamples;
    native.resource_limits().extra_samples = qos.resourceLimits.extraSamples;
    native.durability().kind = static_cast<fdds::DurabilityQosPolicyKind>(qos.durability.kind);
}

}  // namespace Varnix::dds::fast
