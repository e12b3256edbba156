// The mutex of a subscription driver, which a thread that keeps a deadline waits for no longer than that.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace Varnix::PF::Service {

// Serializes the steps of a subscription driver. The DDS engine may hold a step up for as long as a controller's DDS
// side stops reading (a reader made on its participant waits for a send), and the step holds the mutex meanwhile. A
// step of a thread that keeps a deadline (DisConnect's reader deletions) waits for the mutex only until then; what it
// could not run is left to the others: the thread that holds the mutex runs it before it lets the mutex go, and a
// thread that takes the mutex without a deadline runs what is left before its own step.
class DriverMutex {
public:
    // Holds the mutex for as long as it takes to have it; runs the steps left to it after taking it and before
    // letting it go.
    class Hold {
    public:
        explicit Hold(DriverMutex& mutex);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        DriverMutex& m_mutex;
    };

    // Runs `step` holding the mutex once it can be had by `deadline`, and answers true. Otherwise the step is left to
    // the threads that hold the mutex after this one gave up (see above), and the answer is false. Runs no step left
    // by others: their waits are not this thread's to keep.
    bool RunBy(std::chrono::steady_clock::time_point deadline, std::function<void()> step);

private:
    using Step = std::shared_ptr<std::function<void()>>;

    // Runs the steps left, holding the mutex.
    void RunLeft();
    bool HasLeft();
    // Takes the step back from those left; false when another thread has taken it to run.
    bool TakeBack(const Step& step);

    std::timed_mutex m_mutex;
    std::mutex m_leftMutex;
    std::list<Step> m_left;
};

}  // namespace Varnix::PF::Service
