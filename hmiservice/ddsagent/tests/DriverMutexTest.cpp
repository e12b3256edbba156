// The subscription drivers' mutex: a step bound by a deadline waits for it no longer than that, and what it could not
// run is run by the thread that lets the mutex go, or by one waiting for it without a deadline, before its own step.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ddsagent/DriverMutex.h"
#include "testsupport/CallLog.h"
#include "testsupport/LogCapture.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::PF::Service {

// What the tests see of the mutex's state.
class DriverMutexProbe {
public:
    static int WaitingWithoutDeadline(DriverMutex& mutex) {
        const std::lock_guard lock(mutex.m_stateMutex);
        return mutex.m_waitingWithoutDeadline;
    }
};

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 100ms;

// A thread that holds the mutex, the way `hold` takes it, until let go.
class Holder {
public:
    template <class Hold>
    Holder(Varnix::Testing::CallLog<std::string>& steps, Hold hold)
        : m_thread([this, &steps, hold, letGo = m_letGo.get_future()] {
              hold([&] {
                  m_holding.set_value();
                  letGo.wait();
                  steps.Add("holder");
              });
          }) {
        m_holding.get_future().wait();
    }
    ~Holder() { LetGo(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    std::thread::id Id() const { return m_thread.get_id(); }
    void LetGo() {
        if (m_thread.joinable()) {
            m_letGo.set_value();
            m_thread.join();
        }
    }

private:
    std::promise<void> m_holding;
    std::promise<void> m_letGo;
    std::thread m_thread;
};

TEST(DriverMutex, AStepWithADeadlineRunsAtOnceWhileTheMutexIsFree) {
    DriverMutex mutex;
    Varnix::Testing::CallLog<std::string> steps;
    EXPECT_TRUE(mutex.RunBy(Clock::now() + kDeadline, [&] { steps.Add("step"); }));
    EXPECT_EQ(steps.Calls(), std::vector<std::string>{"step"});
}

// Holds the mutex the way a step without a deadline (`Hold`) or with one (`RunBy`) takes it, for the holder's step.
std::function<void(const std::function<void()>&)> HoldAs(DriverMutex& mutex, bool boundHolder) {
    return [&mutex, boundHolder](const std::function<void()>& step) {
        if (boundHolder) {
            EXPECT_TRUE(mutex.RunBy(Clock::now() + 10s, step));
        } else {
            const DriverMutex::Hold hold(mutex);
            step();
        }
    };
}

// The mutex is held past the deadline, by a thread without a deadline or by one with its own: the step returns at its
// deadline without running, and runs once the holder lets the mutex go, before any later step, with no later step
// needed. A thread that waits meanwhile to take the mutex without a deadline runs it, before its own step; otherwise
// the holder does.
TEST(DriverMutex, AStepThatCannotWaitIsRunOnceTheHolderLetsGo) {
    struct Case {
        const char* holder;
        bool boundHolder;
        bool waiter;  // a thread waits for the mutex without a deadline as the holder lets go, and runs the step left
    };
    const Case cases[] = {
        {"a holder without a deadline", false, false},
        {"a holder with a deadline", true, false},
        {"a holder with a deadline, while a thread without one waits", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        DriverMutex mutex;
        Varnix::Testing::CallLog<std::string> steps;
        Holder holder(steps, HoldAs(mutex, c.boundHolder));
        std::thread::id leftRunBy;  // read once the thread that ran the step left has been joined
        const auto start = Clock::now();
        EXPECT_FALSE(mutex.RunBy(start + kDeadline, [&] {
            leftRunBy = std::this_thread::get_id();
            steps.Add("left");
        }));
        EXPECT_GE(Clock::now() - start, kDeadline);
        EXPECT_TRUE(steps.Calls().empty());
        std::thread waiter;
        if (c.waiter) {
            waiter = std::thread([&] {
                const DriverMutex::Hold hold(mutex);
                steps.Add("waiter");
            });
            EXPECT_TRUE(
                Varnix::Testing::WaitUntil([&] { return DriverMutexProbe::WaitingWithoutDeadline(mutex) == 1; }, 5s));
        }
        const std::thread::id leftRunner = c.waiter ? waiter.get_id() : holder.Id();
        holder.LetGo();
        std::vector<std::string> expected{"holder", "left"};
        if (c.waiter) {
            waiter.join();
            expected.push_back("waiter");
        }
        EXPECT_TRUE(steps.WaitForCalls(expected.size(), 5s)) << "the step left waits for a later step";
        EXPECT_EQ(steps.Calls(), expected);
        EXPECT_EQ(leftRunBy, leftRunner) << "not run by " << (c.waiter ? "the waiter" : "the holder");
        EXPECT_TRUE(mutex.RunBy(Clock::now() + kDeadline, [&] { steps.Add("next"); }));
        expected.push_back("next");
        EXPECT_EQ(steps.Calls(), expected);
    }
}

// A step left that throws is logged, the steps left after it still run, and the mutex is let go, whichever way the
// holder took it.
TEST(DriverMutex, AStepLeftThatThrowsIsLoggedAndTheMutexLetGo) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, 0);
    for (const bool boundHolder : {true, false}) {
        SCOPED_TRACE(boundHolder ? "a holder with a deadline" : "a holder without a deadline");
        DriverMutex mutex;
        Varnix::Testing::CallLog<std::string> steps;
        Holder holder(steps, HoldAs(mutex, boundHolder));
        EXPECT_FALSE(mutex.RunBy(Clock::now() + kDeadline, [] { throw std::runtime_error("reader refused"); }));
        EXPECT_FALSE(mutex.RunBy(Clock::now() + kDeadline, [&] { steps.Add("left"); }));
        holder.LetGo();
        EXPECT_TRUE(steps.WaitForCalls(2, 5s)) << "the step left after the throwing one waits for a later step";
        EXPECT_TRUE(mutex.RunBy(Clock::now() + kDeadline, [&] { steps.Add("next"); })) << "the mutex stays held";
        EXPECT_EQ(steps.Calls(), (std::vector<std::string>{"holder", "left", "next"}));
        const std::string lines = log.Take();
        EXPECT_NE(lines.find("A step left to the driver failed: reader refused"), std::string::npos) << lines;
    }
}

}  // namespace
}  // namespace Varnix::PF::Service
