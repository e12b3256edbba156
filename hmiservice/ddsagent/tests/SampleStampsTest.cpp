#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ddsagent/SampleStamps.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::PF::Service {
namespace {

using namespace std::chrono_literals;

// A session that leaves while a sample of its reader is under way is not left waiting for that sample's end, and
// the reader writes its stamps no more; the sessions that stay are stamped to the end.
TEST(SampleStampSet, SessionLeavingDuringASampleIsLeftIdleAndStampedNoMore) {
    SampleStampSet set(std::make_shared<ReceiveClock>());
    const auto leaving = std::make_shared<SampleStamps>();
    const auto staying = std::make_shared<SampleStamps>();
    set.Add("leaving", leaving);
    set.Add("staying", staying);

    set.BeginSample();
    EXPECT_FALSE(leaving->sampleHandled.load());
    EXPECT_FALSE(staying->sampleHandled.load());
    const std::int64_t begun = leaving->lastSampleTime.load();
    EXPECT_GT(begun, 0);
    EXPECT_EQ(staying->lastSampleTime.load(), begun);

    set.Remove("leaving");
    EXPECT_TRUE(leaving->sampleHandled.load());
    set.EndSample();
    set.BeginSample();
    EXPECT_EQ(leaving->lastSampleTime.load(), begun);
    EXPECT_TRUE(leaving->sampleHandled.load());
    EXPECT_FALSE(staying->sampleHandled.load());
    set.EndSample();
    EXPECT_TRUE(staying->sampleHandled.load());
    EXPECT_GE(staying->lastSampleTime.load(), begun);
}

// The receive clock of a controller's DDS side is quiet for an age when nothing has been handled for that long, for any
// session: never while a handling is under way, however long it takes.
TEST(ReceiveClock, IsQuietOnlyWhenNothingWasHandledForTheAge) {
    constexpr std::int64_t kHour = 3'600'000'000'000;
    constexpr std::int64_t kMillisecond = 1'000'000;
    ReceiveClock clock;
    EXPECT_TRUE(clock.QuietFor(kHour)) << "nothing handled yet";
    {
        const ReceiveClock::Handling handling(clock);
        EXPECT_FALSE(clock.QuietFor(0)) << "a handling under way";
    }
    EXPECT_FALSE(clock.QuietFor(kHour));
    EXPECT_TRUE(Varnix::Testing::WaitUntil([&] { return clock.QuietFor(kMillisecond); }, 1s));
}

}  // namespace
}  // namespace Varnix::PF::Service
