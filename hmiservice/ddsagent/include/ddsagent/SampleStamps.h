#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Varnix::PF::Service {

// The time the engine's receive thread of one controller's DDS side has spent handling samples and notices, whoever's
// they were: meanwhile the samples of every subscription to that controller wait. Shared by the readers made on the
// controller's participant and by the sessions whose samples they take.
class ReceiveClock {
public:
    // One handling on the receive thread, from its construction to its destruction.
    class Handling {
    public:
        explicit Handling(ReceiveClock& clock);
        ~Handling();
        Handling(const Handling&) = delete;
        Handling& operator=(const Handling&) = delete;

    private:
        ReceiveClock& m_clock;
    };

    // The steady clock's time and the idle time of that moment: the steady time less the time during which a
    // handling was under way, that of the handlings under way now included. Nanoseconds.
    struct Reading {
        std::int64_t steadyNs;
        std::int64_t idleNs;
    };
    Reading Read() const;
    // Whether no handling is under way and none has begun for `ageNs` nanoseconds: no sample or notice of the
    // controller's DDS side has arrived for that long, for any session.
    bool QuietFor(std::int64_t ageNs) const;

private:
    void Begin();
    void End();

    mutable std::mutex m_mutex;
    int m_underWay = 0;
    std::int64_t m_busySince = 0;  // while handlings are under way: since when one has been
    std::int64_t m_busyNs = 0;     // the spans with a handling under way that have ended, in all
    std::int64_t m_lastBegin = 0;  // when the last handling began; 0: none has
};
using ReceiveClockPtr = std::shared_ptr<ReceiveClock>;

// When the readers of a session last saw a sample, and whether its callbacks are done: written by the readers on
// the engine's threads, read by the session's alive watchdog, which also learns here of a lost link. Shared, so that a
// reader that is done with a session never writes into freed memory.
struct SampleStamps {
    std::atomic<std::int64_t> lastSampleTime{0};  // nanoseconds of the steady clock
    std::atomic<bool> sampleHandled{true};        // false while a sample is being delivered
    // Set when the session's monitor found the link lost while the alive watchdog runs; cleared by a connect.
    std::atomic<bool> linkLost{false};
    // The receive clock's idle time read with lastSampleTime, written before it, so that a reader never pairs a
    // sample's time with the idle time of another sample.
    std::atomic<std::int64_t> idleAtSample{0};

    // The receive clock of the controller whose readers take the session's samples; none before its first
    // subscription.
    void SetClock(ReceiveClockPtr clock);
    ReceiveClockPtr Clock() const;

private:
    mutable std::mutex m_clockMutex;
    ReceiveClockPtr m_clock;
};
using SampleStampsPtr = std::shared_ptr<SampleStamps>;

// The stamps of every session that holds a callback on one topic's reader, by callback name: each sample stamps
// all of them. The stamps of a name leave with it: once Remove has returned, the reader writes them no more.
class SampleStampSet {
public:
    // `clock`: the receive clock of the participant whose reader takes the topic's samples.
    explicit SampleStampSet(ReceiveClockPtr clock) : m_clock(std::move(clock)) {}

    // Also gives the session the reader's receive clock.
    void Add(const std::string& callbackName, SampleStampsPtr stamps);
    // A sample under way is ended for the stamps removed, so that their session is not left with one under way.
    void Remove(const std::string& callbackName);

    // A sample arrived: now is each session's last-sample time, and its sample is being handled. Runs on the receive
    // thread within the sample's Handling of the receive clock.
    void BeginSample();
    // The sample's callbacks are done; runs once the sample's Handling has ended.
    void EndSample();
    const ReceiveClockPtr& Clock() const { return m_clock; }

private:
    void Stamp(bool sampleUnderWay);

    const ReceiveClockPtr m_clock;
    std::mutex m_mutex;
    std::map<std::string, SampleStampsPtr> m_stamps;
    bool m_sampleUnderWay = false;
};
using SampleStampSetPtr = std::shared_ptr<SampleStampSet>;

}  // namespace Varnix::PF::Service
