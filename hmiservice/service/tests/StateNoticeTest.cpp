// A session's subscription reaches the simulated controller's DDS side through the participant the value
// driver makes for it; the state reader on that participant hands the controller's state notices to the
// subscription's state callback.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "testsupport/WaitUntil.h"
#include "SessionFixture.h"

namespace Varnix::PF::Service::Testing {
namespace {

using namespace std::chrono_literals;
namespace dds = Varnix::dds;

// Keeps the notices that the session's state callback receives.
class NoticeLog {
public:
    SubStateCallback Callback() {
        return [this](const std::string&, const SubStateData& notice) {
            std::lock_guard lock(m_mutex);
            m_notices.push_back(notice);
            m_changed.notify_all();
        };
    }
    bool WaitFor(std::size_t notices) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_notices.size() >= notices; });
    }
    std::vector<SubStateData> Notices() {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SubStateData> m_notices;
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
                          subscription, [](auto&, auto&) {}, 0, notices.Callback())
                      .Msg,
                  0);
        stationKey = "127.0.0.1:" + std::to_string(server->Dds()->Port());
        ClientSubStation* station = ClientSubDriver::GetInstance()->FindStation(stationKey);
        ASSERT_NE(station, nullptr);
        participant = static_cast<dds::IDomainParticipant*>(station->GetParticipant()->GetParticipant());
        ASSERT_NE(participant, nullptr);
    }

    bool WaitForStateReader() {
        return Varnix::Testing::WaitUntil([&] { return server->Dds()->MatchedStateReaders(subscription.TopicId) >= 1; },
                                          10s);
    }

    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    SubscriptionRefData subscription;
    std::string stationKey;
    dds::IDomainParticipant* participant = nullptr;
    NoticeLog notices;
};

TEST_F(StateNotices, ReachTheReaderAndCorruptOnesAreDropped) {
    Subscribe(0ms);
    ASSERT_TRUE(WaitForStateReader());
    // One at a time: the controller's writer keeps only its last notice.
    const std::string change = R"({"delete":[1],"invisible":[]})";
    ASSERT_TRUE(server->Dds()->PublishState(subscription.TopicId, 2, change));
    ASSERT_TRUE(notices.WaitFor(1));
    // Samples travel padded to whole words: the corrupt ones stay corrupt with zeros after them.
    const std::vector<std::uint8_t> noNul{2, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    ASSERT_TRUE(server->Dds()->PublishStateBody(subscription.TopicId, noNul));
    const std::vector<std::uint8_t> pastTheEnd{2, 0, 0, 0, 9, 0, 0, 0, 'a', 'b', 'c', 0};
    ASSERT_TRUE(server->Dds()->PublishStateBody(subscription.TopicId, pastTheEnd));
    ASSERT_TRUE(server->Dds()->PublishStateBody(subscription.TopicId, {2, 0, 0}));
    ASSERT_TRUE(server->Dds()->PublishState(subscription.TopicId, 7, std::string(300, 'x')));
    ASSERT_TRUE(notices.WaitFor(2));
    const std::vector<SubStateData> received = notices.Notices();
    ASSERT_EQ(received.size(), 2u) << "the corrupt notices are dropped";
    EXPECT_EQ(received[0].NotifyType, 2u);
    EXPECT_EQ(received[0].NotifyMessage, change);
    EXPECT_EQ(received[1].NotifyType, 7u);
    EXPECT_EQ(received[1].NotifyMessage, std::string(300, 'x'));

    // Reader, subscription and value station go while the controller keeps publishing.
    std::atomic<bool> publishing{true};
    std::thread flow([&] {
        while (publishing) {
            server->Dds()->PublishState(subscription.TopicId, 1, "flow");
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(notices.WaitFor(4));
    EXPECT_GE(session->UnSubscribe(subscription.Name, 0).Msg, 0);
    EXPECT_TRUE(ClientSubDriver::GetInstance()->FindTopicOfCallback(stationKey, subscription.Name).empty());
    session.reset();  // its own subscription of the disconnect reason kept the station until now
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindStation(stationKey), nullptr) << "the participant went too";
    publishing = false;
    flow.join();
}

TEST_F(StateNotices, ASessionDestroyedWithItsReaderAliveTakesTheReaderAlong) {
    Subscribe(5ms);
    ASSERT_TRUE(WaitForStateReader());
    ASSERT_TRUE(notices.WaitFor(3));  // the periodic notices
    session.reset();                  // disconnects: the station goes with the participant and the reader on it
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindStation(stationKey), nullptr);
}

}  // namespace
}  // namespace Varnix::PF::Service::Testing
