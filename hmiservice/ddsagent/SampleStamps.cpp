#include "ddsagent/SampleStamps.h"

#include "common/SteadyClock.h"

namespace Varnix::PF::Service {

ReceiveClock::Handling::Handling(ReceiveClock& clock) : m_clock(clock), m_begin(Utility::SteadyNowNs()) {
    ++m_clock.m_underWay;
}

ReceiveClock::Handling::~Handling() {
    // The time goes in before the handling ends, so that a watch that finds none under way finds it counted.
    m_clock.m_busyNs.fetch_add(Utility::SteadyNowNs() - m_begin);
    --m_clock.m_underWay;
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
        found->second->sampleHandled.exchange(true);
    }
    m_stamps.erase(found);
}

void SampleStampSet::BeginSample() { Stamp(true); }

void SampleStampSet::EndSample() { Stamp(false); }

void SampleStampSet::Stamp(bool sampleUnderWay) {
    // Busy time read first: a handling that ends in between makes the idle time look longer, never shorter.
    const std::int64_t busy = m_clock->BusyNs();
    const std::int64_t now = Utility::SteadyNowNs();
    std::lock_guard lock(m_mutex);
    m_sampleUnderWay = sampleUnderWay;
    for (const auto& [name, stamps] : m_stamps) {
        // The time is written while the flag is clear, so that a reader that sees it set finds the time of the end.
        if (sampleUnderWay) {
            stamps->sampleHandled.exchange(false);
        }
        stamps->idleAtSample.store(now - busy);
        stamps->lastSampleTime.store(now);
        if (!sampleUnderWay) {
            stamps->sampleHandled.exchange(true);
        }
    }
}

}  // namespace Varnix::PF::Service
