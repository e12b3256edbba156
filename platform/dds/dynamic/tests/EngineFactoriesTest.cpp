#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "NativeDynamic.h"

namespace Varnix::dds {
namespace {

// The engine makes its factories without a lock: threads that ask first at once, as two sessions that subscribe at
// the same moment do, would each make one, and the ones lost would keep what was made through them. Here the
// process's threads ask at once before anything else of the test has asked.
TEST(EngineFactories, ThreadsAskingFirstAtOnceShareOneOfEach) {
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    std::vector<const void*> types(kThreads);
    std::vector<const void*> data(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (!go.load()) {
            }
            types[i] = &TypeFactory();
            data[i] = &DataFactory();
        });
    }
    while (ready.load() < kThreads) {
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(types[i], types[0]) << "thread " << i;
        EXPECT_EQ(data[i], data[0]) << "thread " << i;
    }
}

}  // namespace
}  // namespace Varnix::dds
