// The alive watchdog of a session object: the controller publishes its alive flag steadily, and the session is
// closed when its samples stop, or never come, or when the session's monitor finds the link lost. What it watches is
// the age of the last sample of any of the session's subscriptions, the flag's among them.
//
// While the controller's receive thread handles samples and notices (the program's callbacks run there), no sample of
// the session can arrive, so that a silent controller cannot be told from one whose samples wait. The age leaves that
// time out, up to the handling allowance since the sample: past it a callback under way no longer holds the watch
// back, and a silent controller is reported within the ages and the allowance whatever callbacks run.
#include <algorithm>
#include <chrono>
#include <thread>

#include "AliveTiming.h"
#include "SessionExternal.h"
#include "common/LogStatement.h"
#include "common/SteadyClock.h"

namespace Varnix::PF::External {

namespace {

// The log lines carry the name of the operation that started the watchdog.
#define ZV_FN_WATCHDOG "Varnix::PF::External::SessionExternal::Connect"

std::int64_t Nanoseconds(std::chrono::milliseconds span) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
}

// The receive clock's reading; without a clock nothing has been handled.
Service::ReceiveClock::Reading Read(const Service::ReceiveClockPtr& clock) {
    if (clock) {
        return clock->Read();
    }
    const std::int64_t now = Utility::SteadyNowNs();
    return {now, now};
}

}  // namespace

void SessionExternal::StartWatchdog() {
    m_sessionBase->SetAliveWatchdog();
    // The timing is set once the old thread, which reads it, has ended.
    StopWatchdog();
    m_aliveTiming = AliveTimingSetting().Get();
    m_aliveRunning.store(true);
    m_aliveThread = std::thread(&SessionExternal::PlcAliveWatchdog, this);
}

void SessionExternal::StopWatchdog() {
    m_aliveRunning.store(false);
    if (m_aliveThread.joinable()) {
        m_aliveThread.join();
    }
}

void SessionExternal::PlcAliveWatchdog() {
    Service::SampleStamps& stamps = m_sessionBase->Stamps();
    const std::int64_t warnAfter = Nanoseconds(m_aliveTiming.warnAge);
    const std::int64_t expireAfter = Nanoseconds(m_aliveTiming.expireAge);
    const std::int64_t firstSampleAllowance = Nanoseconds(m_aliveTiming.firstSampleAllowance);
    const std::int64_t handlingAllowance = Nanoseconds(m_aliveTiming.handlingAllowance);
    // Until the first sample the age counts from the connect that started the watch, with an allowance for the
    // readers' match: a controller whose flag never sends is reported as one whose flag stopped.
    const Service::ReceiveClock::Reading connected = Read(stamps.Clock());
    while (m_aliveRunning.load()) {
        // The monitor marks a lost link by an expired stamp too, which a later alive sample would hide.
        bool expired = stamps.linkLost.load();
        if (!expired) {
            const Service::ReceiveClock::Reading now = Read(stamps.Clock());
            // The idle time of a sample is written before its time and read before it here: a sample stamped in
            // between shortens the age, never lengthens it, as no age exceeds the time since the sample itself.
            const std::int64_t idleAtSample = stamps.idleAtSample.load();
            const std::int64_t stamp = stamps.lastSampleTime.load();
            const std::int64_t elapsed =
                stamp != 0 ? now.steadyNs - stamp : now.steadyNs - connected.steadyNs - firstSampleAllowance;
            const std::int64_t idle =
                stamp != 0 ? now.idleNs - idleAtSample : now.idleNs - connected.idleNs - firstSampleAllowance;
            const std::int64_t age = std::min(elapsed, std::max(idle, elapsed - handlingAllowance));
            if (age > warnAfter) {
                ZV_LOG(Warn, ZV_FN_WATCHDOG, "Plc alive timestamp not steady!", "");
            }
            expired = age > expireAfter;
        }
        if (expired) {
            ZV_LOG(Error, ZV_FN_WATCHDOG, "Plc alive timestamp expired, disconnect session!", "");
            // A DDS side that no sample reaches for any session is not taken again by later connects.
            const Service::ReceiveClockPtr clock = stamps.Clock();
            m_sessionBase->CloseLostLink(clock && clock->QuietFor(expireAfter));
            return;
        }
        std::this_thread::sleep_for(m_aliveTiming.checkPause);
    }
}

}  // namespace Varnix::PF::External
