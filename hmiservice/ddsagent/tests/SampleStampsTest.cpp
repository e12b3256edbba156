#include <gtest/gtest.h>

#include <memory>

#include "ddsagent/SampleStamps.h"

namespace Varnix::PF::Service {
namespace {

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

}  // namespace
}  // namespace Varnix::PF::Service
