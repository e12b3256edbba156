// A participant of the engine's own whose deletion the engine holds until the test lets it go.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

namespace Varnix::dds::Testing {

// A participant made straight on the engine, reaching the TCP peer at 127.0.0.1 and a port, whose listener keeps the
// engine's thread in the discovery of that peer. Its deletion then waits for that thread inside the engine's
// participant factory, as the deletion of a participant whose peer reads nothing does: meanwhile the engine makes and
// deletes no participant of the process.
class HeldParticipantDeletion {
public:
    HeldParticipantDeletion();
    ~HeldParticipantDeletion();  // lets go
    HeldParticipantDeletion(const HeldParticipantDeletion&) = delete;
    HeldParticipantDeletion& operator=(const HeldParticipantDeletion&) = delete;

    // Makes the participant, and once its listener holds the engine, begins its deletion on a thread of its own; true
    // once that deletion has begun.
    bool Hold(std::uint16_t peerPort);
    // Lets the listener return: the deletion ends.
    void LetGo();

private:
    class Held;
    std::unique_ptr<Held> m_held;
    std::thread m_deleting;
};

}  // namespace Varnix::dds::Testing
