/*
 * Puts QoS records into a known state before an entity is created; the functions only fill the
 * record passed in and keep no state.
 */
#include "QosSettings.h"

namespace Varnix::PF::DDSAgent {

bool ApplyReaderQosMode(Varnix::dds::DataReaderQos& qos, std::int32_t mode) {
    // Reset first, so nothing of an earlier mode survives: best effort sets no durability and
    // relies on the default.
    qos = Varnix::dds::DataReaderQos();
    switch (mode) {
        case kReaderQosReliable:
            qos.durability.kind = Varnix::dds::TRANSIENT_LOCAL_DURABILITY_QOS;
            qos.reliability.kind = Varnix::dds::RELIABLE_RELIABILITY_QOS;
            return true;
        case kReaderQosBestEffort:
            qos.reliability.kind = Varnix::dds::BEST_EFFORT_RELIABILITY_QOS;
            return true;
        default:
            return false;
    }
}

bool ResetTopicQos(Varnix::dds::TopicQos& qos) {
    qos = Varnix::dds::TopicQos();
    return true;
}

bool ResetPartitionQos(Varnix::dds::PartitionQosPolicy& policy, const std::vector<std::string>& names) {
    policy.names = names;
    return true;
}

}  // namespace Varnix::PF::DDSAgent
