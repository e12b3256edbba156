// The engine's default participant settings as the layer reads them. Included by the layer's Fast DDS sources and by
// its test helpers that make participants of the engine's own.
#pragma once

#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>

namespace Varnix::dds::fast {

// The engine's default participant settings, read once, before the first participant is made through them. The engine
// loads its profiles as it makes its first participant, and writes these defaults then: a copy taken on another thread
// meanwhile would find them half written. Loaded here first, they are only read from then on, and the engine's library
// settings are no longer written (DomainParticipantFactory::SendLocalSamplesThroughTransports).
const eprosima::fastdds::dds::DomainParticipantQos& EngineParticipantDefaults();

}  // namespace Varnix::dds::fast
