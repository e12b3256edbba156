// Subscriptions made through a session against the simulated controller's DDS side: the controller's samples
// reach the data callbacks through the real readers, and the readers go with the last subscription.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "controller_sim/ListSample.h"
#include "controller_sim/Messages.h"
#include "controller_sim/TestClient.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "common/SteadyClock.h"
#include "service/SessionTiming.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/WaitUntil.h"
#include "zvdds/DomainParticipantFactory.h"
#include "zvdds/RawBytesType.h"
#include "HeldMatching.h"
#include "SessionFixture.h"

namespace Varnix::PF::Service::Testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kBestEffortMode = 0;
constexpr std::int32_t kReliableMode = 2;
constexpr std::int32_t kObjectMode = 4;
// How long a sample may take to arrive before the controller sends it again.
constexpr auto kRepublish = 20ms;

// What the data callbacks received: the callback names in call order and the latest values.
class DeliveryLog {
public:
    SubscribeDataCallback Callback() {
        return [this](const std::string& name, const std::vector<AttributeData>& values) {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(name);
            m_values = values;
            m_changed.notify_all();
        };
    }
    bool WaitFor(std::size_t calls) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_calls.size() >= calls; });
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<AttributeData> Values() {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::vector<AttributeData> m_values;
};

Bytes Int32Bytes(std::int32_t value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

class SubscriptionFlow : public SessionTest {
protected:
    void SetUp() override {
        ClientSubDriver::GetInstance()->SetParticipantFactory(DDSAgent::NorthCLIParticipantFactory());
    }

    void Connect(std::uint32_t version = 11) {
        Sim::ServerConfig config;
        config.controller.users.push_back({"admin", "secret", 1});
        config.dds = Sim::DdsConfig{};
        config.dds->port = 0;
        config.dds->period = 0ms;
        server = StartController(version, config);
        ASSERT_NE(server, nullptr);
        session = LoggedInSession(version);
        stationKey = "127.0.0.1:" + std::to_string(server->Dds()->Port());
    }

    // A further session to the controller, logged in and reaching its DDS side.
    SessionPtr LoggedInSession(std::uint32_t version = 11) {
        SessionPtr made = NewSession(server->Port(), version);
        made->SetPort(server->Port(), server->Dds()->Port());
        EXPECT_GE(made->Connect(10).Msg, 0);
        EXPECT_GE(made->AcquireAccess("admin", Sim::PasswordDigestText("secret")).Msg, 0);
        return made;
    }

    SubscriptionRefData Subscribe(const std::string& name, std::int32_t mode, DeliveryLog& log,
                                  SubStateCallback state = {}) {
        return SubscribeOn(*session, name, mode, log, std::move(state));
    }
    SubscriptionRefData SubscribeOn(SessionBase& target, const std::string& name, std::int32_t mode, DeliveryLog& log,
                                    SubStateCallback state = {}) {
        SubscriptionRefData subscription = MotorSubscription(name, mode);
        EXPECT_GE(target.Subscribe(subscription, log.Callback(), 0, state).Msg, 0) << name;
        return subscription;
    }
    static SubscriptionRefData MotorSubscription(const std::string& name, std::int32_t mode) {
        SubscriptionRefData subscription;
        subscription.Type = static_cast<eObjectType>(SubscriptionRefData::kClassId);
        subscription.Name = name;
        subscription.Config.Mode = static_cast<eSubscriptionMode>(mode);
        subscription.ObjectRef.resize(1);
        subscription.ObjectRef[0].ObjectName = "Motor";
        subscription.ObjectRef[0].AttributeNames = {"Speed", "Torque"};
        return subscription;
    }

    // Registers a second callback name on the reader of `topic`, as another session's subscription would.
    ResultCode AddCallback(const std::string& name, const std::string& topic, std::int32_t mode, DeliveryLog& log,
                           const DDSAgent::DynMemberList& members, SampleStampsPtr stamps) {
        SubscriptionRefData other;
        other.Name = name;
        other.TopicId = topic;
        other.Config.Mode = static_cast<eSubscriptionMode>(mode);
        const std::uint32_t version = 11;
        return ClientSubDriver::GetInstance()->CreateReader(stationKey, other, members, log.Callback(), {}, &version,
                                                            std::move(stamps));
    }

    bool WaitForValueReaders(const std::string& topic, std::int32_t count) {
        return Varnix::Testing::WaitUntil([&] { return server->Dds()->MatchedValueReaders(topic) == count; }, 10s);
    }

    // Publishes until `log` has seen `calls` calls: best-effort readers may miss a sample.
    bool PublishUntil(const std::string& topic, const Bytes& body, DeliveryLog& log, std::size_t calls) {
        return Varnix::Testing::RepeatUntil([&] { return server->Dds()->PublishValue(topic, body); },
                                            [&] { return log.Calls().size() >= calls; }, kRepublish, 10s);
    }

    // The members the client builds from the controller's default type texts ("int32_t:<position + 1>").
    const DDSAgent::DynMemberList kMembers{{"Motor.Speed", "int32_t", 1}, {"Motor.Torque", "int32_t", 2}};

    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    std::string stationKey;
};

class ListSamples : public SubscriptionFlow, public ::testing::WithParamInterface<std::int32_t> {};

// Both readers a list-mode subscription can have: best effort and volatile, reliable and transient local.
TEST_P(ListSamples, ReachEveryCallbackInNameOrder) {
    Connect();
    DeliveryLog log;
    const SubscriptionRefData subscription = Subscribe("cb_b", GetParam(), log);
    ASSERT_GT(AddCallback("cb_a", subscription.TopicId, GetParam(), log, kMembers, std::make_shared<SampleStamps>()),
              0);
    ASSERT_TRUE(WaitForValueReaders(subscription.TopicId, 1)) << "one reader serves both names";

    Sim::ListSample sample(subscription.TopicId, kMembers, 11);
    const std::int32_t speed = 1234;
    const std::int32_t torque = -7;
    const Bytes body = sample.Encode({&speed, &torque});
    ASSERT_FALSE(body.empty());
    const std::int64_t before = Utility::SteadyNowNs();
    ASSERT_TRUE(PublishUntil(subscription.TopicId, body, log, 2));

    const std::vector<std::string> calls = log.Calls();
    EXPECT_EQ(calls[0], "cb_a");
    EXPECT_EQ(calls[1], "cb_b");
    const std::vector<AttributeData> values = log.Values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Name, "Motor.Speed");
    EXPECT_EQ(values[0].DataType, "int32_t");
    EXPECT_EQ(values[0].Value, Int32Bytes(speed));
    EXPECT_EQ(values[1].Name, "Motor.Torque");
    EXPECT_EQ(values[1].Value, Int32Bytes(torque));
    EXPECT_GE(session->LastSampleTime().load(), before) << "the reader stamps its session's sample time";
    EXPECT_TRUE(session->SampleIdle().load());

    EXPECT_GE(session->UnSubscribe(subscription.Name, 0).Msg, 0);
    EXPECT_GT(ClientSubDriver::GetInstance()->DeleteReader(stationKey, "cb_a"), 0);
    EXPECT_TRUE(WaitForValueReaders(subscription.TopicId, 0)) << "the last name takes the reader along";
}

INSTANTIATE_TEST_SUITE_P(Readers, ListSamples, ::testing::Values(kBestEffortMode, kReliableMode),
                         [](const auto& info) { return info.param == kReliableMode ? "Reliable" : "BestEffort"; });

TEST_F(SubscriptionFlow, ObjectSamplesArriveDecoded) {
    Connect();
    const std::string description = R"(<Types><Type><Struct name="Obj"><M name="x" typeInfo="INT" index="0"/>)"
                                    R"(<M name="y" typeInfo="REAL" index="1"/></Struct></Type></Types>)";
    server->Script({.requestType = Sim::kSubscribeRequest,
                    .types = std::vector<std::string>{"XMLType", description, "MotorImage"}});
    DeliveryLog log;
    const SubscriptionRefData subscription = Subscribe("cb_object", kObjectMode, log);
    ASSERT_TRUE(WaitForValueReaders(subscription.TopicId, 1));
    // Samples travel padded to whole words; the padding is not read.
    ASSERT_TRUE(PublishUntil(subscription.TopicId, {0x01, 0x02, 0x00, 0x00, 0x80, 0x3f, 0, 0}, log, 1));
    const std::vector<AttributeData> values = log.Values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Name, "x");
    EXPECT_EQ(values[0].DataType, "INT");
    EXPECT_EQ(values[0].Value, (Bytes{0x01, 0x02}));
    EXPECT_EQ(values[1].Name, "y");
    EXPECT_EQ(values[1].DataType, "REAL");
    EXPECT_EQ(values[1].Value, (Bytes{0x00, 0x00, 0x80, 0x3f}));
    EXPECT_GE(session->UnSubscribe(subscription.Name, 0).Msg, 0);
}

TEST_F(SubscriptionFlow, RegistrationsAndDeletionsGiveTheirCodes) {
    Connect();
    DeliveryLog log;
    const SubscriptionRefData subscription =
        Subscribe("cb_codes", kBestEffortMode, log, [](const std::string&, const SubStateData&) {});
    ClientSubDriver* values = ClientSubDriver::GetInstance();
    CLISubStateDriver* states = CLISubStateDriver::GetInstance();
    const auto stamps = std::make_shared<SampleStamps>();
    bool created = true;
    const std::uint32_t port = server->Dds()->Port();
    const struct {
        const char* what;
        ResultCode code;
        ResultCode expected;
    } cases[] = {
        {"value name twice", AddCallback("cb_codes", "Other", kBestEffortMode, log, kMembers, stamps),
         ZV_RESULT_CODE_AT(ERR, SER, SubscribeDuplicate, SER_ClientSubStation_CPP, 68)},
        {"unknown value name", values->DeleteReader(stationKey, "nobody"),
         ZV_RESULT_CODE_AT(ERR, SER, TopicNotFound, SER_ClientSubStation_CPP, 179)},
        {"unknown value station", values->DeleteReader("127.0.0.2:1", "cb_codes"),
         ZV_RESULT_CODE_AT(ERR, SER, StationNotFound, SER_ClientSubDriver_CPP, 115)},
        {"state name twice",
         states->CreateReader(
             stationKey, &port, subscription.TopicId + "SubStateNotify", "cb_codesSubStateNotify",
             [](const std::string&, const SubStateData&) {}, &created),
         ZV_RESULT_CODE_AT(ERR, SER, SubscribeDuplicate, SER_CLISubStateStation_CPP, 43)},
        {"unknown state name", states->DeleteReader(stationKey, "nobody"),
         ZV_RESULT_CODE_AT(ERR, SER, TopicNotFound, SER_CLISubStateStation_CPP, 87)},
        {"unknown state station", states->DeleteReader("127.0.0.2:1", "nobody"),
         ZV_RESULT_CODE_AT(ERR, SER, StationNotFound, SER_CLISubStateDriver_CPP, 80)},
        {"second value name on the topic",
         AddCallback("cb_more", subscription.TopicId, kBestEffortMode, log, kMembers, stamps),
         ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_ClientSubStation_CPP, 107)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.expected) << c.what;
    }
    EXPECT_TRUE(created) << "a refused registration leaves the flag alone";
    ASSERT_TRUE(WaitForValueReaders(subscription.TopicId, 1));
    EXPECT_GE(session->UnSubscribe(subscription.Name, 0).Msg, 0);
    EXPECT_EQ(values->FindTopicOfCallback(stationKey, "cb_more"), subscription.TopicId);
    EXPECT_GT(values->DeleteReader(stationKey, "cb_more"), 0);
    ASSERT_NE(values->FindStation(stationKey), nullptr) << "the session's own subscription keeps the station";
    session.reset();
    EXPECT_EQ(values->FindStation(stationKey), nullptr) << "the last name took the station along";
}

// Two sessions to one controller share the reader of a topic: every sample stamps the sample time of each, also
// once the session that made the reader has gone, and a session that has gone is stamped no more.
TEST_F(SubscriptionFlow, EverySessionOnASharedReaderIsStampedBySample) {
    constexpr std::int32_t kSamples = 4;
    Connect();
    SessionPtr second = LoggedInSession();
    DeliveryLog firstLog;
    DeliveryLog secondLog;
    const SubscriptionRefData subscription = Subscribe("cb_first", kReliableMode, firstLog);
    // The controller answers the second session's subscription of the same variables with the same topic.
    server->Script({.requestType = Sim::kSubscribeRequest, .topicId = subscription.TopicId});
    const SubscriptionRefData shared = SubscribeOn(*second, "cb_second", kReliableMode, secondLog);
    ASSERT_EQ(shared.TopicId, subscription.TopicId);
    ASSERT_TRUE(WaitForValueReaders(subscription.TopicId, 1)) << "one reader serves both sessions";

    Sim::ListSample sample(subscription.TopicId, kMembers, 11);
    std::int32_t speed = 0;
    // Publishes one sample and checks that the sample time of each of `stamped` was stamped on its arrival.
    const auto publishAndCheck = [&](const char* when, const std::vector<SessionBase*>& stamped) {
        const std::size_t calls = secondLog.Calls().size() + 1;
        const std::int64_t before = Utility::SteadyNowNs();
        ++speed;
        ASSERT_TRUE(server->Dds()->PublishValue(subscription.TopicId, sample.Encode({&speed, &speed})));
        ASSERT_TRUE(secondLog.WaitFor(calls)) << when << speed;
        for (SessionBase* each : stamped) {
            EXPECT_GE(each->LastSampleTime().load(), before) << when << speed;
        }
    };
    for (std::int32_t i = 0; i < kSamples; ++i) {
        publishAndCheck("while both sessions hold the reader, sample ", {session.get(), second.get()});
    }
    ASSERT_GE(session->DisConnect().Msg, 0);
    const std::int64_t firstSessionEnded = session->LastSampleTime().load();
    for (std::int32_t i = 0; i < kSamples; ++i) {
        publishAndCheck("after the first session's end, sample ", {second.get()});
    }
    EXPECT_EQ(session->LastSampleTime().load(), firstSessionEnded) << "a session that has gone is not stamped";
    EXPECT_TRUE(Varnix::Testing::WaitUntil([&] { return second->SampleIdle().load(); }, 10s));
    EXPECT_GE(second->UnSubscribe(shared.Name, 0).Msg, 0);
    EXPECT_TRUE(WaitForValueReaders(subscription.TopicId, 0));
}

// A reader shared by two sessions outlives the session that made it, and the state reader keeps the participant
// that the value station let go.
TEST_F(SubscriptionFlow, ReadersOutliveTheSessionAndStationThatMadeThem) {
    Connect();
    DeliveryLog log;
    DeliveryLog states;
    const SubscriptionRefData subscription =
        Subscribe("cb_first", kReliableMode, log, [](const std::string&, const SubStateData&) {});
    const auto otherStamps = std::make_shared<SampleStamps>();
    ASSERT_GT(AddCallback("cb_other", subscription.TopicId, kReliableMode, log, kMembers, otherStamps), 0);
    std::vector<SubStateData> notices;
    std::mutex noticesMutex;
    bool created = false;
    const std::uint32_t port = server->Dds()->Port();
    ASSERT_GT(CLISubStateDriver::GetInstance()->CreateReader(
                  stationKey, &port, subscription.TopicId + "SubStateNotify", "cb_otherSubStateNotify",
                  [&](const std::string&, const SubStateData& notice) {
                      std::lock_guard lock(noticesMutex);
                      notices.push_back(notice);
                  },
                  &created),
              0);
    ASSERT_TRUE(WaitForValueReaders(subscription.TopicId, 1));
    // The controller keeps the topic for another session that subscribed it too, as cb_other's would have; it ends
    // the topics of a session that closes.
    std::string error;
    auto holder = Sim::TestClient::Connect("127.0.0.1", server->Port(), nullptr, error);
    ASSERT_TRUE(holder) << error;
    const std::uint32_t version = holder->Handshake();
    ASSERT_TRUE(holder->Login("admin", "secret", version));
    server->Script({.requestType = Sim::kSubscribeRequest, .topicId = subscription.TopicId});
    Sim::Request hold;
    hold.requestType = Sim::kSubscribeRequest;
    hold.requestId = holder->NextId();
    hold.subscription = Sim::SubscriptionObject{.name = "cb_holder", .objectRef = {{"Motor", {"Speed", "Torque"}}}};
    ASSERT_TRUE(holder->Send(hold, version) && holder->Read());

    session.reset();  // the first session's names go; the reader stays for cb_other
    Sim::ListSample sample(subscription.TopicId, kMembers, 11);
    const std::int32_t speed = 5;
    const std::int32_t torque = 6;
    const Bytes body = sample.Encode({&speed, &torque});
    const std::size_t before = log.Calls().size();
    ASSERT_TRUE(PublishUntil(subscription.TopicId, body, log, before + 1));
    EXPECT_EQ(log.Calls().back(), "cb_other");

    EXPECT_GT(ClientSubDriver::GetInstance()->DeleteReader(stationKey, "cb_other"), 0);
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindStation(stationKey), nullptr);
    // The state reader still runs on the participant it shares.
    EXPECT_TRUE(Varnix::Testing::RepeatUntil([&] { return server->Dds()->PublishState(subscription.TopicId, 2, "{}"); },
                                             [&] {
                                                 std::lock_guard lock(noticesMutex);
                                                 return !notices.empty();
                                             },
                                             kRepublish, 10s));
    EXPECT_GT(CLISubStateDriver::GetInstance()->DeleteReader(stationKey, "cb_otherSubStateNotify"), 0);
}

// Unsubscribing while the controller publishes as fast as it can neither waits forever nor calls a callback
// after its name is gone.
TEST_F(SubscriptionFlow, UnsubscribeWhileSamplesFlow) {
    Connect();
    DeliveryLog log;
    const SubscriptionRefData subscription = Subscribe("cb_flow", kReliableMode, log);
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};
    SubscriptionRefData other;
    other.Name = "cb_late";
    other.TopicId = subscription.TopicId;
    other.Config.Mode = static_cast<eSubscriptionMode>(kReliableMode);
    const std::uint32_t version = 11;
    ASSERT_GT(ClientSubDriver::GetInstance()->CreateReader(
                  stationKey, other, kMembers,
                  [&](const std::string&, const std::vector<AttributeData>&) {
                      if (removed) {
                          ++lateCalls;
                      }
                      std::this_thread::sleep_for(1ms);  // widen the window of a running call
                  },
                  {}, &version, std::make_shared<SampleStamps>()),
              0);
    ASSERT_TRUE(WaitForValueReaders(subscription.TopicId, 1));

    Sim::ListSample sample(subscription.TopicId, kMembers, 11);
    const std::int32_t speed = 1;
    const Bytes body = sample.Encode({&speed, &speed});
    std::atomic<bool> publishing{true};
    std::thread flow([&] {
        while (publishing) {
            server->Dds()->PublishValue(subscription.TopicId, body);
            std::this_thread::sleep_for(200us);
        }
    });
    ASSERT_TRUE(log.WaitFor(20));
    EXPECT_GT(ClientSubDriver::GetInstance()->DeleteReader(stationKey, "cb_late"), 0);
    removed = true;
    const std::size_t seen = log.Calls().size();
    EXPECT_TRUE(log.WaitFor(seen + 10)) << "the other name keeps receiving";
    EXPECT_GE(session->UnSubscribe(subscription.Name, 0).Msg, 0);
    publishing = false;
    flow.join();
    EXPECT_EQ(lateCalls.load(), 0);
}

// DisConnect from another thread meets a subscribe whose reply is on its way: the controller lets the reply go as
// the DisConnect is called, a few milliseconds late, while the DisConnect stops the session's monitor before it shuts
// the link. The subscribe answers failure and leaves no reader behind, round after round; a success would be a
// subscription whose reader that DisConnect takes down.
TEST_F(SubscriptionFlow, ADisConnectFromAnotherThreadEndsASubscribeWhoseReplyIsOnItsWay) {
    constexpr int kRounds = 12;
    Connect();
    // A subscription of another session keeps the DDS participant, so that the rounds do not take its connection
    // down and up again.
    SessionPtr keeper = LoggedInSession();
    DeliveryLog log;
    SubscribeOn(*keeper, "cb_keeper", kReliableMode, log);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_GE(session->Connect(10).Msg, 0);
            ASSERT_GE(session->AcquireAccess("admin", Sim::PasswordDigestText("secret")).Msg, 0);
        }
        Sim::ScriptedAnswer held;
        held.requestType = Sim::kSubscribeRequest;
        held.held = true;
        held.delay = 3ms;
        server->Script(held);
        const std::string name = "cb_ended" + std::to_string(round);
        const std::size_t before = RequestsOfType(*server, Sim::kSubscribeRequest).size();
        std::atomic<std::int64_t> subscribed{0};
        std::thread subscriber([&] {
            SubscriptionRefData subscription = MotorSubscription(name, kReliableMode);
            subscribed = session->Subscribe(subscription, log.Callback(), 0, {}).Msg;
        });
        const bool asked = Varnix::Testing::WaitUntil(
            [&] { return RequestsOfType(*server, Sim::kSubscribeRequest).size() > before; }, 10s);
        server->ReleaseHeld();
        session->DisConnect();
        subscriber.join();
        ASSERT_TRUE(asked);
        EXPECT_LT(subscribed.load(), 0) << "the subscribe answers failure";
        EXPECT_EQ(ClientSubDriver::GetInstance()->FindTopicOfCallback(stationKey, name), "") << "and leaves no reader";
    }
}

// Sessions that disconnect while the DDS engine holds a step of the value driver. The parameter, where one is taken:
// which session's Subscribe the engine holds while DisConnect runs, the disconnected session's own, which the
// DisConnect ends, or another session's.
class HeldSubscribe : public SubscriptionFlow, public ::testing::WithParamInterface<bool> {
protected:
    // Holds the engine of the station's participant inside a matching walk, as it would be held while the
    // controller's DDS side stops reading: a reader made or deleted on that participant waits for it meanwhile.
    bool HoldEngine(dds::Testing::HeldMatching& held) {
        ClientSubStation* station = ClientSubDriver::GetInstance()->FindStation(stationKey);
        if (station == nullptr) {
            return false;
        }
        auto* participant = static_cast<dds::IDomainParticipant*>(station->GetParticipant()->GetParticipant());
        const dds::TypeSupport heldType(new dds::RawBytesType("HeldBlob"));
        if (heldType.RegisterType(participant) != 0) {
            return false;
        }
        dds::ITopic* heldTopic = participant->CreateTopic("Held", "HeldBlob", {});
        return held.Hold(participant->CreateSubscriber({{{"Held"}}}), heldTopic,
                         participant->CreatePublisher({{{"Held"}}}), heldTopic);
    }
};

// DisConnect while the DDS engine holds a Subscribe in the making of its reader, with the station's steps held by it:
// the engine holds the station's participant inside a matching walk, as it would while the controller's DDS side
// stops reading, and the making waits for it up to its deadline, longer than DisConnect's. DisConnect returns within
// its bound all the same, nothing of its session's subscriptions calls back once it has returned, and once the engine
// lets go the readers and the participant are deleted.
TEST_P(HeldSubscribe, DisConnectReturnsWithinItsBound) {
    const bool ownCall = GetParam();
    constexpr auto kCallEndWait = 1s;
    constexpr auto kDeletionWait = 4s;  // also the making's wait
    constexpr auto kHeldFor = 800ms;
    // What a call may take beyond its bound on a loaded machine.
    constexpr auto kLate = 3s;
    SessionTiming timing = SessionTimingSetting().Get();
    timing.callEndWait = kCallEndWait;
    const Varnix::Testing::ScopedSetting scopedTiming(SessionTimingSetting(), timing);
    const Varnix::Testing::ScopedSetting scopedDeletion(dds::ReaderDeletionWaitSetting(), kDeletionWait);
    Connect();
    SessionPtr other = ownCall ? nullptr : LoggedInSession();
    SessionBase& waiting = ownCall ? *session : *other;
    DeliveryLog log;
    std::atomic<int> notices{0};
    const SubscriptionRefData kept =
        Subscribe("cb_kept", kReliableMode, log, [&](const std::string&, const SubStateData&) { ++notices; });
    ASSERT_TRUE(WaitForValueReaders(kept.TopicId, 1));

    dds::Testing::HeldMatching held;
    ASSERT_TRUE(HoldEngine(held));

    DeliveryLog waitingLog;
    const std::size_t asked = RequestsOfType(*server, Sim::kSubscribeRequest).size();
    std::atomic<bool> subscribed{false};
    std::atomic<std::int64_t> subscribeResult{0};
    std::thread subscriber([&] {
        SubscriptionRefData subscription = MotorSubscription("cb_held", kReliableMode);
        subscribeResult = waiting.Subscribe(subscription, waitingLog.Callback(), 0, {}).Msg;
        subscribed = true;
    });
    const bool waits = Varnix::Testing::WaitUntil(
                           [&] { return RequestsOfType(*server, Sim::kSubscribeRequest).size() > asked; }, 10s) &&
                       Varnix::Testing::HoldsFor([&] { return !subscribed.load(); }, kHeldFor);

    // As the session's interface does it: the call under way ends, then the link goes down.
    std::atomic<bool> disconnected{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread disconnecting([&] {
        session->EndCall();
        session->DisConnect();
        disconnected = true;
    });
    const auto bound = kCallEndWait + 2 * kDeletionWait;
    const bool returned = Varnix::Testing::WaitUntil([&] { return disconnected.load(); }, bound + kLate);
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::size_t calls = log.Calls().size();
    const int noticed = notices.load();
    const std::int32_t speed = 1;
    server->Dds()->PublishValue(kept.TopicId, Sim::ListSample(kept.TopicId, kMembers, 11).Encode({&speed, &speed}));
    server->Dds()->PublishState(kept.TopicId, 2, "{}");
    held.LetGo();
    disconnecting.join();
    subscriber.join();
    ASSERT_TRUE(waits) << "the engine held no Subscribe";
    EXPECT_TRUE(returned) << "DisConnect waited for the engine";
    EXPECT_GE(waited, kCallEndWait);
    EXPECT_EQ(session->GetL4State(), NotConnected);
    // The engine holds every call on the participant meanwhile: the Subscribe fails, ended by DisConnect or at the
    // deadline of its wait for the engine.
    EXPECT_LT(subscribeResult.load(), 0) << "a Subscribe that the engine held past its deadline";

    // The readers DisConnect could not delete go once the Subscribe that held the driver has returned.
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindTopicOfCallback(stationKey, "cb_kept"), "");
    if (other) {
        EXPECT_GE(other->DisConnect().Msg, 0);
    }
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindTopicOfCallback(stationKey, "cb_held"), "");
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindStation(stationKey), nullptr);
    EXPECT_TRUE(dds::DomainParticipantFactory::AwaitParticipantDeletions(10s));
    EXPECT_TRUE(WaitForValueReaders(kept.TopicId, 0));
    EXPECT_EQ(log.Calls().size(), calls) << "a data callback after DisConnect returned";
    EXPECT_EQ(notices.load(), noticed) << "a state notice after DisConnect returned";
}

// Two sessions disconnect at once while the engine holds the station's participant: the DisConnect that takes the
// value driver first holds it while the engine holds its reader's deletion, and the other gives up on the driver at
// its deadline and leaves its reader's deletion to it. Both return within their bound, and both sessions' readers are
// deleted, the engine's side once it lets go, with no later step of the driver.
TEST_F(HeldSubscribe, TwoDisConnectsAtOnceDeleteBothSessionsReaders) {
    constexpr auto kCallEndWait = 500ms;
    constexpr auto kDeletionWait = 1500ms;  // past the other DisConnect's deadline
    constexpr auto kLate = 3s;              // what a call may take beyond its bound on a loaded machine
    SessionTiming timing = SessionTimingSetting().Get();
    timing.callEndWait = kCallEndWait;
    const Varnix::Testing::ScopedSetting scopedTiming(SessionTimingSetting(), timing);
    const Varnix::Testing::ScopedSetting scopedDeletion(dds::ReaderDeletionWaitSetting(), kDeletionWait);
    Connect();
    SessionPtr other = LoggedInSession();
    // A third session's subscription keeps the station's participant: the reader that holds the engine is on it.
    SessionPtr keeper = LoggedInSession();
    DeliveryLog log;
    SubscribeOn(*keeper, "cb_keeper", kReliableMode, log);
    const SubscriptionRefData own = Subscribe("cb_own", kReliableMode, log);
    const SubscriptionRefData others = SubscribeOn(*other, "cb_other", kReliableMode, log);
    ASSERT_TRUE(WaitForValueReaders(own.TopicId, 1));
    ASSERT_TRUE(WaitForValueReaders(others.TopicId, 1));
    dds::Testing::HeldMatching held;
    ASSERT_TRUE(HoldEngine(held));

    std::atomic<int> disconnected{0};
    const auto disConnect = [&](SessionBase& target) {
        return std::thread([&] {
            target.DisConnect();
            ++disconnected;
        });
    };
    std::thread first = disConnect(*session);
    std::thread second = disConnect(*other);
    const auto bound = kCallEndWait + kDeletionWait;  // the ended call's wait and a reader's deletion
    const bool returned = Varnix::Testing::WaitUntil([&] { return disconnected.load() == 2; }, bound + kLate);
    held.LetGo();
    first.join();
    second.join();
    EXPECT_TRUE(returned) << "a DisConnect waited for the engine";

    // Seen from the controller first, as a look into the driver is a step that would run what was left. Whichever
    // DisConnect gave up on the driver, its reader goes.
    for (const SubscriptionRefData* subscription : {&own, &others}) {
        EXPECT_TRUE(WaitForValueReaders(subscription->TopicId, 0)) << subscription->Name << ": left for a later step";
    }
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindTopicOfCallback(stationKey, "cb_own"), "");
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindTopicOfCallback(stationKey, "cb_other"), "");
    EXPECT_GE(keeper->DisConnect().Msg, 0);
    EXPECT_EQ(ClientSubDriver::GetInstance()->FindStation(stationKey), nullptr);
    EXPECT_TRUE(dds::DomainParticipantFactory::AwaitParticipantDeletions(10s));
}

INSTANTIATE_TEST_SUITE_P(Sessions, HeldSubscribe, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnCall" : "OtherSession"; });

}  // namespace
}  // namespace Varnix::PF::Service::Testing
