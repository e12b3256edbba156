// What the tests of the alive watchdog share: a controller that publishes its alive flag, the session's monitor on
// shortened timing, and the connection states a session reports with the time each came.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/SteadyClock.h"
#include "controller_sim/Server.h"
#include "external/ExternalCallbacks.h"
#include "service/SessionTiming.h"

namespace Varnix::PF::External::Testing {

// A controller of the family whose sessions the alive watchdog watches.
inline ControllerSim::ControllerConfig AliveFlagController() {
    ControllerSim::ControllerConfig controller;
    controller.family = "Q8";
    controller.hwsku = "Q8-R";
    return controller;
}

// The monitor wakes often and sends heartbeats soon, so that a closed connection is found at once.
inline Service::SessionTiming ShortenedSession() {
    Service::SessionTiming timing = Service::SessionTimingSetting().Get();
    timing.monitorPeriod = std::chrono::milliseconds(50);
    timing.heartbeatIdle = std::chrono::milliseconds(200);
    return timing;
}

inline std::int64_t Nanoseconds(std::chrono::milliseconds span) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
}

class StateLog {
public:
    ConnectStateCallback Callback() {
        return [this](const std::string&, std::string state) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states.push_back(std::move(state));
            m_times.push_back(Utility::SteadyNowNs());
        };
    }
    std::vector<std::string> States() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    // On the clock of the sample stamps; 0 before the first state.
    std::int64_t FirstTime() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times.empty() ? 0 : m_times.front();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_states;
    std::vector<std::int64_t> m_times;
};

}  // namespace Varnix::PF::External::Testing
