/*
 * Keeps a participant's deletion pending by blocking its discovery callback. Hold makes the
 * participant, waits for the callback to report a discovery, then starts the deletion on a second
 * thread; LetGo wakes the callback and waits for the deletion to end.
 */
#include "HeldParticipantDeletion.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/rtps/transport/TCPv4TransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>

#include "EngineDefaults.h"

namespace Varnix::dds::Testing {

namespace fdds = eprosima::fastdds::dds;

class HeldParticipantDeletion::Held : public fdds::DomainParticipantListener {
public:
    void on_participant_discovery(fdds::DomainParticipant*,
                                  eprosima::fastrtps::rtps::ParticipantDiscoveryInfo&&) override {
        std::unique_lock lock(m_mutex);
        // Once let go, discoveries return at once, including those reported while the deletion
        // runs.
        if (m_letGo) {
            return;
        }
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_letGo; });
    }
    bool WaitUntilHeld() {
        std::unique_lock lock(m_mutex);
        // The flag is checked before sleeping, so a discovery that came before this call counts;
        // after ten seconds without one the answer is false.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held; });
    }
    void LetGo() {
        std::lock_guard lock(m_mutex);
        m_letGo = true;
        m_changed.notify_all();
    }

    // Set by Hold before it starts the deleting thread, which reads it without the mutex.
    fdds::DomainParticipant* participant = nullptr;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_letGo = false;
};

HeldParticipantDeletion::HeldParticipantDeletion() : m_held(std::make_unique<Held>()) {}

HeldParticipantDeletion::~HeldParticipantDeletion() { LetGo(); }

bool HeldParticipantDeletion::Hold(std::uint16_t peerPort) {
    fdds::DomainParticipantFactory* factory = fdds::DomainParticipantFactory::get_instance();
    fdds::DomainParticipantQos qos = fast::EngineParticipantDefaults();
    // Without the built-in transports the peer is reached over the TCP transport added below.
    qos.transport().use_builtin_transports = false;
    auto transport = std::make_shared<eprosima::fastdds::rtps::TCPv4TransportDescriptor>();
    transport->interfaceWhiteList.push_back("127.0.0.1");  // the one interface through which the peer is reached
    qos.transport().user_transports.push_back(transport);
    eprosima::fastrtps::rtps::Locator_t peer;
    peer.kind = LOCATOR_KIND_TCPv4;
    eprosima::fastrtps::rtps::IPLocator::setIPv4(peer, "127.0.0.1");
    eprosima::fastrtps::rtps::IPLocator::setPhysicalPort(peer, peerPort);
    qos.wire_protocol().builtin.initialPeersList.push_back(peer);
    // The empty mask turns off the status callbacks; participant discovery is not one of them.
    m_held->participant = factory->create_participant(0, qos, m_held.get(), fdds::StatusMask::none());
    if (m_held->participant == nullptr || !m_held->WaitUntilHeld()) {
        return false;
    }
    // Runs on its own thread because it blocks until LetGo, which the caller must stay free to
    // call.
    m_deleting = std::thread([this] {
        // The engine disables the participant, and joins its threads, the held one among them.
        fdds::DomainParticipantFactory::get_instance()->delete_participant(m_held->participant);
    });
    return true;
}

// The release must come first: the deletion waits for the held thread, so joining before it would
// never end. A second call, as from the destructor, finds nothing to join.
void HeldParticipantDeletion::LetGo() {
    m_held->LetGo();
    if (m_deleting.joinable()) {
        m_deleting.join();
    }
}

}  // namespace Varnix::dds::Testing
