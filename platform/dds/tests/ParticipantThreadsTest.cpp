// The makings and the last part of the deletions of participants, run on threads of their own: several at once, and
// the wait for all of them beside them. Each caller reads the result of its own work whatever the others do
// meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ParticipantThreads.h"

namespace Varnix::dds::fast {
namespace {

using namespace std::chrono_literals;

constexpr int kCallers = 6;
constexpr int kRounds = 300;

// Teardowns that end at once or after a short while, some of them past their caller's deadline, from several threads,
// while another thread waits for all of them again and again.
TEST(ParticipantThreads, CallersAtOnceEachGetTheirOwnResultBesideTheWaitForAll) {
    std::atomic<bool> awaiting{true};
    std::thread awaitAll([&] {
        while (awaiting.load()) {
            AwaitRunning(std::chrono::steady_clock::now() + 1ms);
        }
    });
    std::atomic<int> wrong{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
            for (int round = 0; round < kRounds; ++round) {
                const int expected = caller * kRounds + round + 1;
                // One round in eight runs past its deadline: its thread ends later, among the others' rounds.
                const bool late = round % 8 == 0;
                const auto result = RunWithin(
                    [expected, late] {
                        if (late) {
                            std::this_thread::sleep_for(2ms);
                        }
                        return expected;
                    },
                    std::chrono::steady_clock::now() + (late ? 0ms : 10s));
                if (result.has_value()) {
                    ++answered;
                    wrong += *result == expected ? 0 : 1;
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    awaiting = false;
    awaitAll.join();
    EXPECT_EQ(wrong.load(), 0) << "a caller read another deletion's result";
    EXPECT_GT(answered.load(), 0);
    EXPECT_TRUE(AwaitRunning(std::chrono::steady_clock::now() + 10s)) << "every deletion ends and is joined";
}

}  // namespace
}  // namespace Varnix::dds::fast
