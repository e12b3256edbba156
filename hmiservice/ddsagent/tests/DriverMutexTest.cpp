// The subscription drivers' mutex: a step bound by a deadline waits for it no longer than that, and what it could not
// run is run by the threads that hold the mutex after it, before their own steps.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ddsagent/DriverMutex.h"
#include "testsupport/CallLog.h"

namespace Varnix::PF::Service {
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

// The mutex is held past the deadline, by a thread without a deadline or by one with its own: the step returns at its
// deadline without running, and runs once the mutex is let go by a thread without a deadline, before its own step.
TEST(DriverMutex, AStepThatCannotWaitIsLeftToTheThreadsThatHoldTheMutexAfterIt) {
    struct Case {
        const char* holder;
        bool boundHolder;
        std::vector<std::string> letGo;  // the steps run once the holder has let go
    };
    const Case cases[] = {
        {"a holder without a deadline runs it as it lets go", false, {"holder", "left"}},
        {"a holder with a deadline leaves it to the next", true, {"holder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        DriverMutex mutex;
        Varnix::Testing::CallLog<std::string> steps;
        Holder holder(steps, [&](const std::function<void()>& step) {
            if (c.boundHolder) {
                mutex.RunBy(Clock::now() + 10s, step);
            } else {
                const DriverMutex::Hold hold(mutex);
                step();
            }
        });
        const auto start = Clock::now();
        EXPECT_FALSE(mutex.RunBy(start + kDeadline, [&] { steps.Add("left"); }));
        EXPECT_GE(Clock::now() - start, kDeadline);
        EXPECT_TRUE(steps.Calls().empty());
        holder.LetGo();
        EXPECT_EQ(steps.Calls(), c.letGo);
        {
            const DriverMutex::Hold hold(mutex);
            steps.Add("next");
        }
        EXPECT_EQ(steps.Calls(), (std::vector<std::string>{"holder", "left", "next"}));
    }
}

}  // namespace
}  // namespace Varnix::PF::Service
