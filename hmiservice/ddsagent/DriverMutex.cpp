#include "ddsagent/DriverMutex.h"

#include <exception>
#include <optional>

#include "common/LogStatement.h"

namespace Varnix::PF::Service {

DriverMutex::Hold::Hold(DriverMutex& mutex) : m_held(mutex.Take()) { mutex.RunLeft(false); }

bool DriverMutex::RunBy(std::chrono::steady_clock::time_point deadline, std::function<void()> step) {
    {
        std::unique_lock lock(m_stateMutex);
        if (!m_free.wait_until(lock, deadline, [this] { return !m_held; })) {
            // The mutex is held, and its holder looks under this lock before it lets go: it runs this step, or lets
            // go with steps left only while a thread waits to take the mutex without a deadline, which runs them once
            // it has taken it.
            m_left.push_back(std::move(step));
            return false;
        }
        m_held = true;
    }
    const Held held(*this);
    step();
    return true;
}

DriverMutex& DriverMutex::Take() {
    std::unique_lock lock(m_stateMutex);
    ++m_waitingWithoutDeadline;
    m_free.wait(lock, [this] { return !m_held; });
    --m_waitingWithoutDeadline;
    m_held = true;
    return *this;
}

void DriverMutex::RunLeft(bool letGo) {
    while (const std::optional<std::function<void()>> step = NextLeft(letGo)) {
        RunLeftStep(*step);
    }
}

std::optional<std::function<void()>> DriverMutex::NextLeft(bool letGo) {
    std::lock_guard lock(m_stateMutex);
    if (letGo && (m_left.empty() || m_waitingWithoutDeadline > 0)) {
        m_held = false;
        m_free.notify_all();  // under the lock: a thread that takes the mutex now may end the object's life
        return std::nullopt;
    }
    if (m_left.empty()) {
        return std::nullopt;
    }
    std::function<void()> step = std::move(m_left.front());
    m_left.pop_front();
    return step;
}

void DriverMutex::RunLeftStep(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        ZV_LOG(Error, "Varnix::PF::Service::DriverMutex::RunLeft", "A step left to the driver failed: ", error.what());
    } catch (...) {
        ZV_LOG(Error, "Varnix::PF::Service::DriverMutex::RunLeft", "A step left to the driver failed", "");
    }
}

}  // namespace Varnix::PF::Service
