// Makes and deletes the engine's participants.
#pragma once

#include <chrono>
#include <cstdint>

#include "zvdds/Entities.h"
#include "zvdds/Qos.h"

namespace Varnix::dds {

class DomainParticipantFactory {
public:
    static DomainParticipantFactory* GetInstance();

    // A participant in the domain that speaks through the TCP transports its QoS names (rtps::Locator), with
    // no other transport. Null when a named transport is not registered, a host is not a dotted IPv4
    // address, a listening port is taken already, or the engine refuses. The listener (may be null) must
    // outlive the participant.
    // The engine makes a participant only once it has ended the deletion of another one, which a peer that reads
    // nothing may hold up: the making waits for the engine no longer than ParticipantCreationWaitSetting, and not at
    // all while an earlier one still waits past its deadline. Null then, and the listener hears why (OnEngineOverdue
    // with a null participant); what the engine makes later is deleted on a thread of its own.
    IDomainParticipant* CreateParticipant(std::uint32_t domainId, const DomainParticipantQos& qos,
                                          IDomainParticipantListener* listener, std::uint32_t mask = kStatusMaskAll);
    // Deletes the participant with whatever entities it still holds (its readers as ISubscriber::DeleteDataReader
    // deletes them), and nulls the pointer; no listener of it is called afterwards. Never from within a listener
    // call of its entities. Waits for the engine no longer than a reader's deletion does (ReaderDeletionWaitSetting):
    // what is left then is deleted on a thread of its own (AwaitParticipantDeletions), as far as the engine lets it (a
    // peer that reads nothing holds it up until it reads again or has ended, in the deletion of the participant's
    // readers and other entities, each of which sends to the peer first: other participants are made meanwhile), and
    // the result is 0. Non-zero for null, or when the engine refused to delete an entity.
    int DeleteParticipant(IDomainParticipant*& participant);
    // Waits up to `wait` until the makings and deletions of participants that went on past their deadline have
    // ended; true when none is under way. Those still under way when the program ends are waited for then.
    static bool AwaitParticipantDeletions(std::chrono::milliseconds wait);

    // Within this process, samples go through the transports even between participants of the process,
    // as they would between processes. Call before the first participant is made: the engine reads the setting as it
    // makes participants and matches their endpoints, so a call once the first making has begun changes nothing.
    // True when samples within the process go through the transports.
    [[nodiscard]] static bool SendLocalSamplesThroughTransports();
};

}  // namespace Varnix::dds
