// The mutex of a subscription driver, which a thread that keeps a deadline waits for no longer than that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace Varnix::PF::Service {

// Serializes the steps of a subscription driver. The DDS engine may hold a step up for as long as a controller's DDS
// side stops reading (a reader made on its participant waits for a send), and the step holds the mutex meanwhile. A
// step of a thread that keeps a deadline (DisConnect's reader deletions) waits for the mutex only until then; what it
// could not run is left to the thread that holds the mutex then. The thread that lets the mutex go, whichever way it
// took it, runs what was left before it lets go, unless a thread waits to take the mutex without a deadline: that one
// runs it before its own step (a thread with a deadline that takes the mutex first runs its own step before them).
// So a step left waits for no later subscribe step to come. A step left that throws is logged and the others still
// run.
class DriverMutex {
private:
    // Lets the mutex go as it ends (LetGo).
    class Held {
    public:
        explicit Held(DriverMutex& mutex) : m_mutex(mutex) {}
        ~Held() { m_mutex.LetGo(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        DriverMutex& m_mutex;
    };

public:
    // Holds the mutex for as long as it takes to have it; runs the steps left to it after taking it and before
    // letting it go.
    class Hold {
    public:
        explicit Hold(DriverMutex& mutex);

    private:
        Held m_held;
    };

    // Runs `step` holding the mutex once it can be had by `deadline`, and answers true; a step that throws lets the
    // mutex go all the same. Otherwise the step is left to the thread that holds the mutex (see above), and the answer
    // is false.
    bool RunBy(std::chrono::steady_clock::time_point deadline, std::function<void()> step);

private:
    friend class DriverMutexProbe;  // tests: how many threads wait without a deadline

    // Waits for the mutex without a deadline and takes it; answers this.
    DriverMutex& Take();
    // Runs the steps left, holding the mutex, until none is left; with `letGo`, then lets the mutex go, in the same
    // look as the one that found none left (a step left until then is run), or as soon as a thread waits to take the
    // mutex without a deadline, which runs what is left.
    void RunLeft(bool letGo);
    void LetGo() { RunLeft(true); }
    // The next step left, taken off the list; none when RunLeft is to stop.
    std::optional<std::function<void()>> NextLeft(bool letGo);
    // Runs a step left, logging what it throws.
    static void RunLeftStep(const std::function<void()>& step);

    // The mutex is m_held, waited for on m_free: ThreadSanitizer sees these, where it misses a timed mutex's timed
    // lock.
    std::mutex m_stateMutex;
    std::condition_variable m_free;  // m_held went false
    // Guarded by m_stateMutex:
    bool m_held = false;
    int m_waitingWithoutDeadline = 0;
    std::deque<std::function<void()>> m_left;
};

}  // namespace Varnix::PF::Service
