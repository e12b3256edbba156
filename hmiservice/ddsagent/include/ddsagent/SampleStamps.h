#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Varnix::PF::Service {

// When the readers of a session last saw a sample, and whether its callbacks are done: written by the readers on
// the engine's threads, read by the session's alive watchdog, which also learns here of a lost link. Shared, so that a
// reader that is done with a session never writes into freed memory.
struct SampleStamps {
    std::atomic<std::int64_t> lastSampleTime{0};  // nanoseconds of the steady clock
    std::atomic<bool> sampleHandled{true};        // false while a sample is being delivered
    // Set when the session's monitor found the link lost while the alive watchdog runs; cleared by a connect.
    std::atomic<bool> linkLost{false};
};
using SampleStampsPtr = std::shared_ptr<SampleStamps>;

// The stamps of every session that holds a callback on one topic's reader, by callback name: each sample stamps
// all of them. The stamps of a name leave with it: once Remove has returned, the reader writes them no more.
class SampleStampSet {
public:
    void Add(const std::string& callbackName, SampleStampsPtr stamps);
    // A sample under way is ended for the stamps removed, so that their session does not wait for it.
    void Remove(const std::string& callbackName);

    // A sample arrived: now is each session's last-sample time, and its sample is being handled.
    void BeginSample();
    // The sample's callbacks are done.
    void EndSample();

private:
    void Stamp(bool sampleUnderWay);

    std::mutex m_mutex;
    std::map<std::string, SampleStampsPtr> m_stamps;
    bool m_sampleUnderWay = false;
};
using SampleStampSetPtr = std::shared_ptr<SampleStampSet>;

}  // namespace Varnix::PF::Service
