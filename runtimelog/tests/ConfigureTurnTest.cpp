// The turns of the calls that change the log's state go in the order they were asked for.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "ConfigureTurn.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::WaitUntil;
namespace {

using namespace std::chrono_literals;

// Whether the thread of this process sleeps (in the system, waiting for something).
bool Sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// A thread asks for the turn while another holds it, and sleeps waiting; the holder ends its call and begins the next
// at once. The waiting thread has its turn first: no caller waits behind one that asked after it.
TEST(ConfigureTurn, ACallerWaitingHasItsTurnBeforeTheHoldersNextCall) {
    std::optional<ConfigureTurn> held(std::in_place);
    std::atomic<pid_t> waiter{0};
    std::atomic<int> served{0};
    int waiterServed = 0;
    std::thread waiting([&] {
        waiter = ::gettid();
        const ConfigureTurn turn;
        waiterServed = ++served;
    });
    // Once it has asked, the waiting thread sleeps only waiting for the turn.
    const bool asleep = WaitUntil([&] { return waiter.load() != 0 && Sleeping(waiter.load()); }, 60s);
    held.reset();
    int holderServed = 0;
    {
        const ConfigureTurn again;
        holderServed = ++served;
    }
    waiting.join();
    ASSERT_TRUE(asleep) << "the waiting thread did not sleep";
    EXPECT_LT(waiterServed, holderServed);
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
