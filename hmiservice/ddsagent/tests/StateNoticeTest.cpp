// A session's subscription reaches the simulated controller's DDS side through the participant the value
// driver makes for it; a state reader on that participant gets the controller's state notices.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "ddsagent/QosSettings.h"
#include "ddsagent/SubStateDataPubSubType.h"
#include "service/tests/SessionFixture.h"

namespace Varnix::PF::Service::Testing {
namespace {

using namespace std::chrono_literals;
namespace dds = Varnix::dds;

// Takes every state notice the reader offers and keeps those that decode.
class NoticeListener : public dds::IDataReaderListener {
public:
    void OnDataAvailable(dds::IDataReader* reader) override {
        SubStateData notice;
        dds::SampleInfo info;
        const bool taken = reader->take_next_sample(&notice, &info) == 0;
        std::lock_guard lock(m_mutex);
        (taken ? m_notices : m_dropped).push_back(notice);
        m_changed.notify_all();
    }
    // Waits until at least so many notices were taken and so many dropped.
    bool WaitFor(std::size_t notices, std::size_t dropped) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s,
                                  [&] { return m_notices.size() >= notices && m_dropped.size() >= dropped; });
    }
    std::vector<SubStateData> Notices() {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SubStateData> m_notices;
    std::vector<SubStateData> m_dropped;
};

// A state reader as the state driver makes it, on the participant of the subscription's value station.
struct StateReader {
    StateReader(dds::IDomainParticipant* participant, const std::string& topic) : participant(participant) {
        dds::TypeSupport(new SubStateDataPubSubType()).RegisterType(participant);
        dds::SubscriberQos subscriberQos;
        DDSAgent::ResetPartitionQos(subscriberQos.partition, {"North"});
        subscriber = participant->CreateSubscriber(subscriberQos);
        dds::TopicQos topicQos;
        DDSAgent::ResetTopicQos(topicQos);
        this->topic = participant->CreateTopic(topic, "SubStateData", topicQos);
        dds::DataReaderQos readerQos;
        DDSAgent::ApplyReaderQosMode(readerQos, DDSAgent::kReaderQosReliable);
        reader = subscriber->CreateDataReader(this->topic, readerQos, &listener);
    }
    ~StateReader() {
        if (reader != nullptr && participant != nullptr) {
            Delete();
        }
    }
    void Delete() {
        EXPECT_EQ(subscriber->DeleteDataReader(reader), 0);
        EXPECT_EQ(participant->DeleteSubscriber(subscriber), 0);
        EXPECT_EQ(participant->DeleteTopic(topic), 0);
    }
    dds::IDomainParticipant* participant;
    NoticeListener listener;
    dds::ISubscriber* subscriber = nullptr;
    dds::ITopic* topic = nullptr;
    dds::IDataReader* reader = nullptr;
};

class StateNotices : public SessionTest {
protected:
    // Connects a session to a controller that publishes every `period` (0: only when told), and subscribes.
    void Subscribe(std::chrono::milliseconds period) {
        ClientSubDriver::GetInstance()->SetParticipantFactory(DDSAgent::NorthCLIParticipantFactory());
        Sim::ServerConfig config;
        config.controller.users.push_back({"admin", "secret", 1});
        config.dds = Sim::DdsConfig{};
        config.dds->port = 0;
        config.dds->period = period;
        server = StartController(11, config);
        ASSERT_NE(server, nullptr);
        session = NewSession(server->Port());
        session->SetPort(server->Port(), server->Dds()->Port());
        ASSERT_GE(session->Connect(10).Msg, 0);
        ASSERT_GE(session->AcquireAccess("admin", Sim::PasswordDigestText("secret")).Msg, 0);
        subscription.Type = static_cast<eObjectType>(SubscriptionRefData::kClassId);
        subscription.Name = "cb_state";
        subscription.ObjectRef.resize(1);
        subscription.ObjectRef[0].ObjectName = "Motor";
        subscription.ObjectRef[0].AttributeNames = {"Speed"};
        ASSERT_GE(session
                      ->Subscribe(
                          subscription, [](auto&, auto&) {}, 0, [](const std::string&, const SubStateData&) {})
                      .Msg,
                  0);
        stationKey = "127.0.0.1:" + std::to_string(server->Dds()->Port());
        ClientSubStation* station = ClientSubDriver::GetInstance()->FindStation(stationKey);
        ASSERT_NE(station, nullptr);
        participant = static_cast<dds::IDomainParticipant*>(station->GetParticipant()->GetParticipant());
        ASSERT_NE(participant, nullptr);
    }

    bool WaitForStateReader() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (server->Dds()->MatchedStateReaders(subscription.TopicId) < 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    SubscriptionRefData subscription;
    std::string stationKey;
    dds::IDomainParticipant* participant = nullptr;
};

TEST_F(StateNotices, ReachTheReaderAndCorruptOnesAreDropped) {
    Subscribe(0ms);
    StateReader state(participant, subscription.TopicId + "SubStateNotify");
    ASSERT_NE(state.reader, nullptr);
    ASSERT_TRUE(WaitForStateReader());
    // One at a time: the controller's writer keeps only its last notice.
    const std::string change = R"({"delete":[1],"invisible":[]})";
    ASSERT_TRUE(server->Dds()->PublishState(subscription.TopicId, 2, change));
    ASSERT_TRUE(state.listener.WaitFor(1, 0));
    // Samples travel padded to whole words: the corrupt ones stay corrupt with zeros after them.
    const std::vector<std::uint8_t> noNul{2, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    ASSERT_TRUE(server->Dds()->PublishStateBody(subscription.TopicId, noNul));
    ASSERT_TRUE(state.listener.WaitFor(1, 1));
    const std::vector<std::uint8_t> pastTheEnd{2, 0, 0, 0, 9, 0, 0, 0, 'a', 'b', 'c', 0};
    ASSERT_TRUE(server->Dds()->PublishStateBody(subscription.TopicId, pastTheEnd));
    ASSERT_TRUE(state.listener.WaitFor(1, 2));
    ASSERT_TRUE(server->Dds()->PublishStateBody(subscription.TopicId, {2, 0, 0}));
    ASSERT_TRUE(state.listener.WaitFor(1, 3));
    ASSERT_TRUE(server->Dds()->PublishState(subscription.TopicId, 7, std::string(300, 'x')));
    ASSERT_TRUE(state.listener.WaitFor(2, 3));
    const std::vector<SubStateData> notices = state.listener.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].State, 2u);
    EXPECT_EQ(notices[0].Text, change);
    EXPECT_EQ(notices[1].State, 7u);
    EXPECT_EQ(notices[1].Text, std::string(300, 'x'));

    // Reader, subscription and value station go while the controller keeps publishing.
    std::atomic<bool> publishing{true};
    std::thread flow([&] {
        while (publishing) {
            server->Dds()->PublishState(subscription.TopicId, 1, "flow");
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(state.listener.WaitFor(4, 3));
    state.Delete();
    EXPECT_GE(session->UnSubscribe(subscription.Name, 0).Msg, 0);
    EXPECT_TRUE(ClientSubDriver::GetInstance()->FindTopicOfCallback(subscription.Name).empty());
    session.reset();  // its own subscription of the disconnect reason kept the station until now
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindStation(stationKey), nullptr) << "the participant went too";
    publishing = false;
    flow.join();
}

TEST_F(StateNotices, ASessionDestroyedWithItsReaderAliveTakesTheReaderAlong) {
    Subscribe(5ms);
    StateReader state(participant, subscription.TopicId + "SubStateNotify");
    ASSERT_TRUE(WaitForStateReader());
    ASSERT_TRUE(state.listener.WaitFor(3, 0));  // the periodic notices
    session.reset();  // disconnects: the station goes with the participant and the reader on it
    state.participant = nullptr;
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindStation(stationKey), nullptr);
}

}  // namespace
}  // namespace Varnix::PF::Service::Testing
