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
    // The age counts on an idle clock, the steady clock less what the controller's receive thread spent handling
    // samples: the time the session's samples wait behind others does not count; none can be told without a clock.
    const auto idleNow = [](const Service::ReceiveClockPtr& clock) {
        return Utility::SteadyNowNs() - (clock ? clock->BusyNs() : 0);
    };
    // Until the first sample the age counts from the connect that started the watch, with an allowance for the
    // readers' match: a controller whose flag never sends is reported as one whose flag stopped.
    const std::int64_t firstSampleBase = idleNow(stamps.Clock()) + firstSampleAllowance;
    while (m_aliveRunning.load()) {
        const Service::ReceiveClockPtr clock = stamps.Clock();
        if (!stamps.sampleHandled.load() || (clock && clock->Busy())) {
            std::this_thread::sleep_for(kHandlingPause);
            continue;
        }
        // One word holds a sample's time with the busy time of that moment, so that a sample stamped meanwhile cannot
        // pair its busy time with the time of the one before. It is written before the sample's time and read before
        // it here: a sample stamped in between shortens the age, never lengthens it. No age exceeds the time since
        // the sample itself, whatever clock the session's samples are counted on now.
        const std::int64_t idleAtSample = stamps.idleAtSample.load();
        const std::int64_t stamp = stamps.lastSampleTime.load();
        const std::int64_t age = stamp != 0 ? std::min(idleNow(clock) - idleAtSample, Utility::SteadyNowNs() - stamp)
                                            : idleNow(clock) - firstSampleBase;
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
