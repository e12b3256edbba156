// The alive watchdog of a session object: the controller publishes its alive flag steadily, and the session is
// closed when its samples stop, or never come. What it watches is the age of the last sample of any of the session's
// subscriptions, the flag's among them. The time the session's samples wait behind the handling of other samples on
// the controller's receive thread (another session's long callback) does not count.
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

// While a sample is being handled its stamp is not evaluated; the check comes again after this pause.
constexpr auto kHandlingPause = std::chrono::milliseconds(1);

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
    const auto nanoseconds = [](std::chrono::milliseconds span) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
    };
    const std::int64_t warnAfter = nanoseconds(m_aliveTiming.warnAge);
    const std::int64_t expireAfter = nanoseconds(m_aliveTiming.expireAge);
    const std::int64_t firstSampleAllowance = nanoseconds(m_aliveTiming.firstSampleAllowance);
    // Until the first sample the age counts from the connect that started the watch, with an allowance for the
    // readers' match: a controller whose flag never sends is reported as one whose flag stopped.
    const std::int64_t watchStart = Utility::SteadyNowNs();
    const Service::ReceiveClockPtr startClock = stamps.Clock();
    const std::int64_t busyAtStart = startClock ? startClock->BusyNs() : 0;
    while (m_aliveRunning.load()) {
        const Service::ReceiveClockPtr clock = stamps.Clock();
        if (!stamps.sampleHandled.load() || (clock && clock->Busy())) {
            std::this_thread::sleep_for(kHandlingPause);
            continue;
        }
        const std::int64_t stamp = stamps.lastSampleTime.load();
        const std::int64_t busyAtBase = stamp != 0 ? stamps.busyAtSample.load() : busyAtStart;
        const std::int64_t base = stamp != 0 ? stamp : watchStart + firstSampleAllowance;
        const std::int64_t sinceBase = Utility::SteadyNowNs() - base;
        // What the controller's receive thread spent on other samples since then; none where it cannot be told.
        const std::int64_t waited =
            clock ? std::clamp<std::int64_t>(clock->BusyNs() - busyAtBase, 0, std::max<std::int64_t>(sinceBase, 0)) : 0;
        const std::int64_t age = sinceBase - waited;
        if (age > warnAfter) {
            ZV_LOG(Warn, ZV_FN_WATCHDOG, "Plc alive timestamp not steady!", "");
        }
        // The monitor marks a lost link by an expired stamp, which a later alive sample would hide.
        if (age > expireAfter || stamps.linkLost.load()) {
            ZV_LOG(Error, ZV_FN_WATCHDOG, "Plc alive timestamp expired, disconnect session!", "");
            m_sessionBase->DisConnect();
            return;
        }
        std::this_thread::sleep_for(m_aliveTiming.checkPause);
    }
}

}  // namespace Varnix::PF::External
