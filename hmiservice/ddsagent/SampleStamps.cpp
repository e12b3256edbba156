/*
 * Measures how long sample handling keeps the receiver busy and stamps that onto the registered
 * callbacks. A Handling object brackets one piece of work on the clock, which adds up the time
 * during which at least one is alive. At the start and end of a sample the set takes one reading
 * and stores it in each registered entry. Clock and set each guard their state with their own
 * mutex.
 */
#include "ddsagent/SampleStamps.h"

#include "common/SteadyClock.h"

namespace Varnix::PF::Service {

ReceiveClock::Handling::Handling(ReceiveClock& clock) : m_clock(clock) { m_clock.Begin(); }

ReceiveClock::Handling::~Handling() { m_clock.End(); }

void ReceiveClock::Begin() {
    std::lock_guard lock(m_mutex);
    m_lastBegin = Utility::SteadyNowNs();
    // Only the first of several overlapping handlings starts a busy span, and the last to end
    // closes it: 100 to 300 and 200 to 500 count as 400 ns, not 500.
    if (m_underWay++ == 0) {
        m_busySince = m_lastBegin;
    }
}

void ReceiveClock::End() {
    std::lock_guard lock(m_mutex);
    if (--m_underWay == 0) {
        m_busyNs += Utility::SteadyNowNs() - m_busySince;
    }
}

ReceiveClock::Reading ReceiveClock::Read() const {
    std::lock_guard lock(m_mutex);
    const std::int64_t now = Utility::SteadyNowNs();
    // A span still open counts up to now, so the idle time stands still while a handling is under
    // way.
    const std::int64_t busy = m_busyNs + (m_underWay > 0 ? now - m_busySince : 0);
    return {now, now - busy};
}

bool ReceiveClock::QuietFor(std::int64_t ageNs) const {
    std::lock_guard lock(m_mutex);
    // Zero means that no handling has begun yet, which counts as quiet for any age.
    return m_underWay == 0 && (m_lastBegin == 0 || Utility::SteadyNowNs() - m_lastBegin > ageNs);
}

void SampleStamps::SetClock(ReceiveClockPtr clock) {
    std::lock_guard lock(m_clockMutex);
    m_clock = std::move(clock);
}

ReceiveClockPtr SampleStamps::Clock() const {
    std::lock_guard lock(m_clockMutex);
    return m_clock;
}

void SampleStampSet::Add(const std::string& callbackName, SampleStampsPtr stamps) {
    stamps->SetClock(m_clock);
    std::lock_guard lock(m_mutex);
    m_stamps.insert_or_assign(callbackName, std::move(stamps));
}

void SampleStampSet::Remove(const std::string& callbackName) {
    std::lock_guard lock(m_mutex);
    const auto found = m_stamps.find(callbackName);
    if (found == m_stamps.end()) {
        return;
    }
    if (m_sampleUnderWay) {
        // Once erased, the entry is out of reach of EndSample, so its flag is set here; otherwise
        // it would stay clear for whoever still holds the stamps.
        found->second->sampleHandled.exchange(true);
    }
    m_stamps.erase(found);
}

void SampleStampSet::BeginSample() { Stamp(true); }

void SampleStampSet::EndSample() { Stamp(false); }

void SampleStampSet::Stamp(bool sampleUnderWay) {
    // Read before this set's mutex is taken, so the two locks are not nested, and once for the
    // whole loop, so all entries get the same times.
    const ReceiveClock::Reading reading = m_clock->Read();
    std::lock_guard lock(m_mutex);
    m_sampleUnderWay = sampleUnderWay;
    for (const auto& [name, stamps] : m_stamps) {
        // The time is written while the flag is clear, so that a reader that sees it set finds the time of the end.
        if (sampleUnderWay) {
            stamps->sampleHandled.exchange(false);
        }
        stamps->idleAtSample.store(reading.idleNs);
        stamps->lastSampleTime.store(reading.steadyNs);
        if (!sampleUnderWay) {
            stamps->sampleHandled.exchange(true);
        }
    }
}

}  // namespace Varnix::PF::Service
