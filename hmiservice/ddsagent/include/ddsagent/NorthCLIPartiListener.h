#pragma once

#include "zvdds/Entities.h"

namespace Varnix::PF::DDSAgent {

// Logs at WARN what discovery reports about the controller's participant, readers and writers.
class NorthCLIPartiListener : public Varnix::dds::IDomainParticipantListener {
public:
    void OnParticipantDiscovery(Varnix::dds::IDomainParticipant* participant,
                                const Varnix::rtps::ParticipantDiscoveryInfo& info) override;
    void OnReaderDiscovery(Varnix::dds::IDomainParticipant* participant,
                           const Varnix::rtps::ReaderDiscoveryInfo& info) override;
    void OnWriterDiscovery(Varnix::dds::IDomainParticipant* participant,
                           const Varnix::rtps::WriterDiscoveryInfo& info) override;
};

}  // namespace Varnix::PF::DDSAgent
