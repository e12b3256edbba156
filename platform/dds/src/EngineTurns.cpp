/*
 * Keeps one turn as a flag under a mutex, waited for with or without a deadline; letting go clears
 * the held-up mark too, then wakes the waiters.
 */
#include "EngineTurns.h"

namespace Varnix::dds::fast {

void EngineTurns::Take() {
    std::unique_lock lock(m_mutex);
    m_free.wait(lock, [this] { return !m_taken; });
    m_taken = true;
}

bool EngineTurns::TakeBy(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    if (m_heldUp || !m_free.wait_until(lock, deadline, [this] { return !m_taken; })) {
        // Either way here the turn is still taken, so the mark ends up true.
        m_heldUp = m_taken;
        return false;
    }
    m_taken = true;
    return true;
}

void EngineTurns::LetGo() {
    {
        std::lock_guard lock(m_mutex);
        m_taken = false;
        m_heldUp = false;
    }
    m_free.notify_all();
}

void EngineTurns::MarkHeldUp() {
    std::lock_guard lock(m_mutex);
    m_heldUp = m_taken;
}

bool EngineTurns::HeldUp() {
    std::lock_guard lock(m_mutex);
    return m_heldUp;
}

}  // namespace Varnix::dds::fast
