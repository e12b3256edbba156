// The alive watchdog of a session object: the controller publishes its alive flag steadily, and the session is
// closed when its samples stop, or never come. What it watches is the age of the last sample of any of the session's
// subscriptions, the flag's among them.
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
    const std::atomic<std::int64_t>& lastSample = m_sessionBase->LastSampleTime();
    const std::atomic<bool>& sampleHandled = m_sessionBase->SampleIdle();
    const std::atomic<bool>& linkLost = m_sessionBase->LinkLost();
    const std::int64_t warnAfterMs = m_aliveTiming.warnAge.count();
    const std::int64_t expireAfterMs = m_aliveTiming.expireAge.count();
    // Until the first sample the age counts from the connect that started the watch: a controller whose flag never
    // sends is reported as one whose flag stopped.
    const std::int64_t watchStart = Utility::SteadyNowNs();
    while (m_aliveRunning.load()) {
        if (!sampleHandled.load()) {
            std::this_thread::sleep_for(kHandlingPause);
            continue;
        }
        const std::int64_t stamp = lastSample.load();
        const std::int64_t ageMs = (Utility::SteadyNowNs() - (stamp != 0 ? stamp : watchStart)) / 1'000'000;
        if (ageMs > warnAfterMs) {
            ZV_LOG(Warn, ZV_FN_WATCHDOG, "Plc alive timestamp not steady!", "");
        }
        // The monitor marks a lost link by an expired stamp, which a later alive sample would hide.
        if (ageMs > expireAfterMs || linkLost.load()) {
            ZV_LOG(Error, ZV_FN_WATCHDOG, "Plc alive timestamp expired, disconnect session!", "");
            m_sessionBase->DisConnect();
            return;
        }
        std::this_thread::sleep_for(stamp != 0 ? m_aliveTiming.checkPause : m_aliveTiming.period);
    }
}

}  // namespace Varnix::PF::External
