#include "ddsagent/DriverMutex.h"

#include <algorithm>

namespace Varnix::PF::Service {

DriverMutex::Hold::Hold(DriverMutex& mutex) : m_mutex(mutex) {
    m_mutex.m_mutex.lock();
    m_mutex.RunLeft();
}

DriverMutex::Hold::~Hold() {
    m_mutex.RunLeft();
    m_mutex.m_mutex.unlock();
    // A step left after the last look, while a thread that gave up still had to find the mutex held: it runs here,
    // unless the thread that holds the mutex now runs it.
    while (m_mutex.HasLeft() && m_mutex.m_mutex.try_lock()) {
        m_mutex.RunLeft();
        m_mutex.m_mutex.unlock();
    }
}

bool DriverMutex::RunBy(std::chrono::steady_clock::time_point deadline, std::function<void()> step) {
    // Left first, so that a holder that lets go after this thread gave up finds it.
    const Step left = std::make_shared<std::function<void()>>(std::move(step));
    {
        std::lock_guard lock(m_leftMutex);
        m_left.push_back(left);
    }
    if (!m_mutex.try_lock_until(deadline)) {
        return false;
    }
    if (TakeBack(left)) {
        (*left)();
    }
    m_mutex.unlock();
    return true;
}

void DriverMutex::RunLeft() {
    for (;;) {
        Step step;
        {
            std::lock_guard lock(m_leftMutex);
            if (m_left.empty()) {
                return;
            }
            step = std::move(m_left.front());
            m_left.pop_front();
        }
        (*step)();
    }
}

bool DriverMutex::HasLeft() {
    std::lock_guard lock(m_leftMutex);
    return !m_left.empty();
}

bool DriverMutex::TakeBack(const Step& step) {
    std::lock_guard lock(m_leftMutex);
    const auto found = std::find(m_left.begin(), m_left.end(), step);
    if (found == m_left.end()) {
        return false;
    }
    m_left.erase(found);
    return true;
}

}  // namespace Varnix::PF::Service
