/*
 * Logs what the DDS engine reports about one participant: peers, readers and writers that appear
 * or leave, and calls that take too long. The methods keep no state and change nothing, so each
 * report gives at most one line.
 */
#include "ddsagent/NorthCLIPartiListener.h"

#include "common/LogStatement.h"
#include "GuidText.h"

namespace Varnix::PF::DDSAgent {
namespace {

// Status values tested by the discovery methods. A value that none of them names, such as 1,
// produces no line.
constexpr std::int32_t kDiscovered = 0;
constexpr std::int32_t kRemoved = 2;
// Tested for participants only; a reader or writer reported with 3 is passed over.
constexpr std::int32_t kDropped = 3;

}  // namespace

// Removed and dropped give the same text, so the log does not tell which of the two it was. The
// GUID in both lines is what ties a departure to its discovery.
void NorthCLIPartiListener::OnParticipantDiscovery(Varnix::dds::IDomainParticipant*,
                                                   const Varnix::rtps::ParticipantDiscoveryInfo& info) {
    if (info.status == kDiscovered) {
        ZV_LOG(Warn, "Varnix::PF::DDSAgent::NorthCLIPartiListener::OnParticipantDiscovery",
               "New DomainParticipant Guid", GuidText(info.guid) + " discovered.");
    } else if (info.status == kRemoved || info.status == kDropped) {
        ZV_LOG(Warn, "Varnix::PF::DDSAgent::NorthCLIPartiListener::OnParticipantDiscovery",
               "DomainParticipant Guid:", GuidText(info.guid) + " left domain.");
    }
}

// Endpoints are logged by topic name, not by GUID, so two readers of one topic give identical
// lines.
void NorthCLIPartiListener::OnReaderDiscovery(Varnix::dds::IDomainParticipant*,
                                              const Varnix::rtps::ReaderDiscoveryInfo& info) {
    if (info.status == kDiscovered) {
        ZV_LOG(Warn, "Varnix::PF::DDSAgent::NorthCLIPartiListener::OnReaderDiscovery",
               "New DataReader subscribed to topic:", info.topicName + " discovered.");
    } else if (info.status == kRemoved) {
        ZV_LOG(Warn, "Varnix::PF::DDSAgent::NorthCLIPartiListener::OnReaderDiscovery",
               "DataReader subscribed to topic:", info.topicName + " left domain.");
    }
}

void NorthCLIPartiListener::OnWriterDiscovery(Varnix::dds::IDomainParticipant*,
                                              const Varnix::rtps::WriterDiscoveryInfo& info) {
    if (info.status == kDiscovered) {
        ZV_LOG(Warn, "Varnix::PF::DDSAgent::NorthCLIPartiListener::OnWriterDiscovery",
               "New DataWriter publishing under topic:", info.topicName + " discovered.");
    } else if (info.status == kRemoved) {
        ZV_LOG(Warn, "Varnix::PF::DDSAgent::NorthCLIPartiListener::OnWriterDiscovery",
               "DataWriter publishing under topic:", info.topicName + " left domain.");
    }
}

// Only reports the delay; nothing is deleted or retried here. count() is already in milliseconds
// because of the parameter's type, so it fits the unit in the text.
void NorthCLIPartiListener::OnReaderDeletionOverdue(Varnix::dds::IDomainParticipant*, const std::string& topicName,
                                                    std::chrono::milliseconds waited) {
    ZV_LOG(Warn, "Varnix::PF::DDSAgent::NorthCLIPartiListener::OnReaderDeletionOverdue",
           "DataReader of topic:", topicName, " not deleted after ", waited.count(),
           " ms: the DDS engine holds it up (matching the participant's readers, or sending to a peer that reads "
           "nothing); it calls back no more and is deleted once the engine lets it.");
}

void NorthCLIPartiListener::OnEngineOverdue(Varnix::dds::IDomainParticipant*, const std::string& what,
                                            std::chrono::milliseconds waited) {
    // Logged as an error, unlike the other reports, which are warnings.
    ZV_LOG(Error, "Varnix::PF::DDSAgent::NorthCLIPartiListener::OnEngineOverdue", "DDS engine held up ", waited.count(),
           " ms, ", what, ": a controller's DDS side that reads nothing holds the engine's calls up.");
}

}  // namespace Varnix::PF::DDSAgent
