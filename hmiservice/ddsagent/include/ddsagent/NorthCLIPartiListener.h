#pragma once

#include "zvdds/Entities.h"

namespace Varnix::PF::DDSAgent {

// Logs at WARN what discovery reports about the controller's participant, readers and writers, and a reader's
// deletion that waits past its deadline for the engine; at ERROR another call that the engine held up (the making of
// the participant among them).
class NorthCLIPartiListener : public Varnix::dds::IDomainParticipantListener {
public:
    void OnParticipantDiscovery(Varnix::dds::IDomainParticipant* participant,
                                const Varnix::rtps::ParticipantDiscoveryInfo& info) override;
    void OnReaderDiscovery(Varnix::dds::IDomainParticipant* participant,
                           const Varnix::rtps::ReaderDiscoveryInfo& info) override;
    void OnWriterDiscovery(Varnix::dds::IDomainParticipant* participant,
                           const Varnix::rtps::WriterDiscoveryInfo& info) override;
    void OnReaderDeletionOverdue(Varnix::dds::IDomainParticipant* participant, const std::string& topicName,
                                 std::chrono::milliseconds waited) override;
    void OnEngineOverdue(Varnix::dds::IDomainParticipant* participant, const std::string& what,
                         std::chrono::milliseconds waited) override;
};

}  // namespace Varnix::PF::DDSAgent
