/*
 * Checks that the QoS helpers overwrite what a policy object already holds instead of merging into
 * it. Each test first fills some fields with stale values, calls the helper, then compares the
 * fields, so a helper that skipped a reset would show here.
 */
#include <gtest/gtest.h>

#include "QosSettings.h"

namespace Varnix::PF::DDSAgent {
namespace {

namespace dds = Varnix::dds;

TEST(QosSettings, ReaderModesStartFromTheDefaults) {
    struct Case {
        std::int32_t mode;
        // The expected return value. Mode 3 is unknown and gives false, yet the object is still
        // reset to best effort and volatile, so false does not mean that the QoS was left
        // untouched.
        bool applied;
        std::uint8_t reliability;
        std::uint8_t durability;
    };
    const Case cases[] = {
        {kReaderQosReliable, true, dds::RELIABLE_RELIABILITY_QOS, dds::TRANSIENT_LOCAL_DURABILITY_QOS},
        {kReaderQosBestEffort, true, dds::BEST_EFFORT_RELIABILITY_QOS, dds::VOLATILE_DURABILITY_QOS},
        {3, false, dds::BEST_EFFORT_RELIABILITY_QOS, dds::VOLATILE_DURABILITY_QOS},
    };
    for (const Case& c : cases) {
        dds::DataReaderQos qos;
        qos.history.depth = 50;
        qos.resourceLimits.maxSamples = 3;
        qos.reliability.kind = dds::RELIABLE_RELIABILITY_QOS;
        // No row expects PERSISTENT, so durability must be rewritten in all three. Reliable is
        // also the result of the first row, so only the other two prove that reliability is reset.
        qos.durability.kind = dds::PERSISTENT_DURABILITY_QOS;
        EXPECT_EQ(ApplyReaderQosMode(qos, c.mode), c.applied) << c.mode;
        EXPECT_EQ(qos.reliability.kind, c.reliability) << c.mode;
        EXPECT_EQ(qos.durability.kind, c.durability) << c.mode;
        EXPECT_EQ(qos.history.kind, dds::KEEP_LAST_HISTORY_QOS) << c.mode;
        EXPECT_EQ(qos.history.depth, 1) << c.mode;
        EXPECT_EQ(qos.resourceLimits.maxSamples, 1000) << c.mode;
        EXPECT_EQ(qos.resourceLimits.maxInstances, 10) << c.mode;
        EXPECT_EQ(qos.resourceLimits.maxSamplesPerInstance, 100) << c.mode;
    }
}

TEST(QosSettings, TopicAndPartitionAreReplaced) {
    dds::TopicQos topic;
    topic.history.depth = 9;
    topic.reliability.kind = dds::RELIABLE_RELIABILITY_QOS;
    EXPECT_TRUE(ResetTopicQos(topic));
    EXPECT_EQ(topic.history.depth, 1);
    EXPECT_EQ(topic.reliability.kind, dds::BEST_EFFORT_RELIABILITY_QOS);
    EXPECT_EQ(topic.reliability.maxBlockingTime.nanosec, 100000000u);

    // Two old names against one new one: appending would leave three names, replacing leaves just
    // North.
    dds::PartitionQosPolicy partition{{"South", "East"}};
    EXPECT_TRUE(ResetPartitionQos(partition, {"North"}));
    EXPECT_EQ(partition.names, std::vector<std::string>{"North"});
}

}  // namespace
}  // namespace Varnix::PF::DDSAgent
