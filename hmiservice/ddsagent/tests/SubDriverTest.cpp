#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "common/ResultCode.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "testsupport/StandInParticipant.h"

namespace Varnix::PF::Service {
namespace {

using Varnix::Testing::StandInParticipant;

SubscriptionRefData Subscription(const std::string& name, const std::string& topic) {
    SubscriptionRefData subscription;
    subscription.Name = name;
    subscription.TopicId = topic;
    return subscription;
}

class SubDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver->SetParticipantFactory([this](const std::string& key) {
            ++participantsMade;
            return std::make_unique<StandInParticipant>(key == "10.0.0.9:60001" ? -5 : 1);
        });
    }
    void TearDown() override { driver->SetParticipantFactory({}); }

    ResultCode Create(const std::string& key, const std::string& name, const std::string& topic) {
        return driver->CreateReader(
            key, Subscription(name, topic), std::vector<std::string>{"<xml/>", "Sample"},
            [](const std::string&, const std::vector<AttributeData>&) {}, &version, stamps);
    }

    ClientSubDriver* driver = ClientSubDriver::GetInstance();
    std::uint32_t version = 11;
    SampleStampsPtr stamps = std::make_shared<SampleStamps>();
    int participantsMade = 0;
};

TEST_F(SubDriverTest, StationsLiveFromTheirFirstToTheirLastCallback) {
    const std::string key = "10.0.0.1:60001";
    EXPECT_GT(Create(key, "a", "T1"), 0);
    EXPECT_GT(Create(key, "b", "T1"), 0);
    EXPECT_GT(Create(key, "c", "T2"), 0);
    EXPECT_EQ(participantsMade, 1);
    EXPECT_EQ(GetSubsystemCode(Create(key, "a", "T3")), 50u);  // SubscribeDuplicate
    EXPECT_EQ(driver->FindTopicOfCallback("b"), "T1");
    EXPECT_EQ(driver->FindTopicOfCallback("nobody"), "");

    EXPECT_GT(driver->DeleteReader(key, "a"), 0);
    EXPECT_GT(driver->DeleteReader(key, "b"), 0);
    EXPECT_EQ(driver->FindTopicOfCallback("b"), "");
    ASSERT_NE(driver->FindStation(key), nullptr);
    EXPECT_GT(driver->DeleteReader(key, "c"), 0);
    EXPECT_EQ(driver->FindStation(key), nullptr);
    EXPECT_EQ(GetSubsystemCode(driver->DeleteReader(key, "c")), 64u);  // StationNotFound
}

TEST_F(SubDriverTest, AStationWhoseParticipantFailsIsNotKept) {
    EXPECT_EQ(Create("10.0.0.9:60001", "x", "T"), -5);
    EXPECT_EQ(driver->FindStation("10.0.0.9:60001"), nullptr);
    driver->SetParticipantFactory({});
    EXPECT_EQ(GetSubsystemCode(Create("10.0.0.2:60001", "x", "T")), 74u);  // CreateParticipantError
}

TEST(CLISubStateDriver, StateReadersNeedTheParticipantOfTheirAddress) {
    CLISubStateDriver* driver = CLISubStateDriver::GetInstance();
    const std::uint32_t port = 60001;
    bool created = true;
    auto create = [&](const std::string& name) {
        return driver->CreateReader(
            "10.0.1.1", &port, "TSubStateNotify", name, [](const std::string&, const SubStateData&) {}, &created);
    };
    EXPECT_EQ(GetSubsystemCode(create("aSubStateNotify")), 113u);  // RegisterParticipantError
    EXPECT_EQ(GetSubsystemCode(driver->RegisterParticipant("10.0.1.1", nullptr)), 113u);
    auto participant = std::make_shared<DDSAgent::NorthCLIParticipant>("127.0.0.1:9");  // nothing listens there
    ASSERT_GE(participant->Init(), 0);
    EXPECT_GT(driver->RegisterParticipant("10.0.1.1", participant), 0);
    EXPECT_GT(create("aSubStateNotify"), 0);
    EXPECT_FALSE(created) << "this call made the topic's reader";
    EXPECT_LT(create("aSubStateNotify"), 0);
    EXPECT_GT(driver->DeleteReader("10.0.1.1", "aSubStateNotify"), 0);
    EXPECT_EQ(GetSubsystemCode(driver->DeleteReader("10.0.1.1", "aSubStateNotify")), 64u);  // StationNotFound
}

}  // namespace
}  // namespace Varnix::PF::Service
