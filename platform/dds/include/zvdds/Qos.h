// QoS records of the DDS entities. A default-constructed record holds this system's defaults; the engine's
// own defaults apply to everything a record does not name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvdds/Rtps.h"

namespace Varnix::dds {

inline constexpr std::uint8_t BEST_EFFORT_RELIABILITY_QOS = 1;
inline constexpr std::uint8_t RELIABLE_RELIABILITY_QOS = 2;
inline constexpr std::uint8_t KEEP_LAST_HISTORY_QOS = 0;
inline constexpr std::uint8_t KEEP_ALL_HISTORY_QOS = 1;
inline constexpr std::uint8_t VOLATILE_DURABILITY_QOS = 0;
inline constexpr std::uint8_t TRANSIENT_LOCAL_DURABILITY_QOS = 1;
inline constexpr std::uint8_t TRANSIENT_DURABILITY_QOS = 2;
inline constexpr std::uint8_t PERSISTENT_DURABILITY_QOS = 3;

// Every status of an entity's listener.
inline constexpr std::uint32_t kStatusMaskAll = 0xFFFFFFFF;

struct ReliabilityQosPolicy {
    std::uint8_t kind = BEST_EFFORT_RELIABILITY_QOS;
    rtps::Time maxBlockingTime{0, 100000000};  // how long a reliable writer's write may wait for room
};

struct HistoryQosPolicy {
    std::uint8_t kind = KEEP_LAST_HISTORY_QOS;
    std::int32_t depth = 1;
};

// Samples an endpoint holds at most. Memory is reserved as samples arrive, never for the maximum ahead.
struct ResourceLimitsQosPolicy {
    std::int32_t maxSamples = 1000;
    std::int32_t maxInstances = 10;
    std::int32_t maxSamplesPerInstance = 100;
    std::int32_t allocatedSamples = 1;  // reserved at creation
    std::int32_t extraSamples = 1;      // kept beyond the maximum for samples being handed over
};

struct DurabilityQosPolicy {
    std::uint8_t kind = VOLATILE_DURABILITY_QOS;
};

struct PartitionQosPolicy {
    std::vector<std::string> names;
};

struct DataReaderQos {
    ReliabilityQosPolicy reliability;
    HistoryQosPolicy history;
    ResourceLimitsQosPolicy resourceLimits;
    DurabilityQosPolicy durability;
};

struct DataWriterQos {
    ReliabilityQosPolicy reliability;
    HistoryQosPolicy history;
    ResourceLimitsQosPolicy resourceLimits;
    DurabilityQosPolicy durability;
};

struct TopicQos {
    DurabilityQosPolicy durability;
    ReliabilityQosPolicy reliability;
    HistoryQosPolicy history;
    ResourceLimitsQosPolicy resourceLimits;
};

struct SubscriberQos {
    PartitionQosPolicy partition;
};

struct PublisherQos {
    PartitionQosPolicy partition;
};

struct DomainParticipantQos {
    std::string name;
    rtps::DiscoveryAttributes discovery;
    rtps::LocatorList_t defaultUnicastLocators;  // transports to receive through (see rtps::Locator)
    std::array<std::uint8_t, 12> guidPrefix{};   // zero: the engine chooses the participant's prefix
};

}  // namespace Varnix::dds
