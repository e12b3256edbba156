// Variable-change notices that the controller publishes on a subscription's state topic, and what they do to
// the values the caller receives and to its change callback.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testsupport/LogCapture.h"
#include "testsupport/ScopedSetting.h"
#include "ExternalFixture.h"
#include "VariableChange.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr unsigned kWarnLevel = 3;

// An object of three INT members; its samples travel padded to whole words.
constexpr const char* kDescription =
    R"(<Types><Type><Struct name="Obj"><M name="a" typeInfo="INT" index="0"/><M name="b" typeInfo="INT" index="1"/>)"
    R"(<M name="c" typeInfo="INT" index="2"/></Struct></Type></Types>)";
const std::vector<std::uint8_t> kSample = {1, 0, 2, 0, 3, 0, 0, 0};

class VariableChange : public ExternalSessionTest {
protected:
    void SetUp() override {
        logs.Configure(1, kWarnLevel);
        server = StartController();
        ASSERT_NE(server, nullptr);
        session = NewSession(*server);
        info = Info();
        ASSERT_GT(session->Connect(info, changes.Callback(), Option()), 0);
    }

    // Subscribes one variable and waits until the controller's value and state writers see their readers.
    void Subscribe(bool hmiMode) {
        if (hmiMode) {
            Sim::ScriptedAnswer object;
            object.requestType = Sim::kSubscribeRequest;
            object.types = std::vector<std::string>{"XMLType", kDescription, "ObjImage"};
            server->Script(object);
        }
        subscribe.IsHMIMode = hmiMode;
        subscribe.Mode = 1;
        subscribe.VariableNames = {{"Obj"}};
        ASSERT_GT(session->Subscribe(subscribe, values.Callback()), 0);
        for (const auto& [controllerTopic, name] : RegistryMaps().TopicCallbackNameMap) {
            if (name == subscribe.TopicId) {
                topic = controllerTopic.topicId;
                topicKey = controllerTopic;
            }
        }
        ASSERT_TRUE(WaitForValueReaders(*server, topic, 1));
        ASSERT_TRUE(WaitUntil([&] { return server->Dds()->MatchedStateReaders(topic) == 1; }, 10s));
    }

    // Publishes a variable-change notice and waits until the interface has logged `line` after it.
    void Notify(const std::string& text, const std::string& line) {
        ASSERT_TRUE(server->Dds()->PublishState(topic, kVariableChange, text));
        std::string lines;
        EXPECT_TRUE(WaitUntil(
            [&] {
                lines += logs.Take();
                const std::size_t notice = lines.find("receive VariableChange notify message " + text);
                return notice != std::string::npos && lines.find(line, notice) != std::string::npos;
            },
            10s))
            << text;
    }

    // The type names of the values of the samples published from now on until they equal `types`, or of the
    // last sample when the time-out passed first.
    std::vector<std::string> DeliveredTypes(const std::vector<std::string>& types) {
        const std::size_t before = values.Calls().size();
        std::vector<std::string> last;
        const auto arrived = [&] {
            const auto calls = values.Calls();
            if (calls.size() <= before) {
                return false;
            }
            last.clear();
            for (const AttributeInfo& value : calls.back().second) {
                last.push_back(value.DataType);
            }
            return last == types;
        };
        PublishUntil(*server, topic, kSample, arrived, 5s);
        return last;
    }

    Varnix::Testing::LogCapture logs;
    // The callbacks' logs outlive the session, whose readers call them.
    ChangeLog changes;
    DataLog values;
    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    ConnectInfo info;
    SubscribeInfo subscribe;
    std::string topic;
    SessionTopic topicKey;
};

TEST_F(VariableChange, DeletedAndInvisibleMembersReachTheCallerAsUnknown) {
    using Types = std::vector<std::string>;
    Subscribe(true);
    EXPECT_EQ(DeliveredTypes({"INT", "INT", "INT"}), (Types{"INT", "INT", "INT"}));

    ASSERT_TRUE(server->Dds()->PublishState(topic, kVariableChange, R"({"delete":"[1]","invisible":"[2]"})"));
    EXPECT_EQ(DeliveredTypes({"INT", "?", "?"}), (Types{"INT", "?", "?"}));
    EXPECT_EQ(values.Calls().back().second[0].Value, (std::vector<std::uint8_t>{1, 0}));

    // Members shown again get their type back; deleted ones stay deleted.
    ASSERT_TRUE(server->Dds()->PublishState(topic, kVariableChange, R"({"invisible":"[]"})"));
    EXPECT_EQ(DeliveredTypes({"INT", "?", "INT"}), (Types{"INT", "?", "INT"}));

    // Lists that are no lists of positions change nothing, and a bad "delete" keeps "invisible" from applying.
    for (const std::string notice :
         {R"({"delete":"x","invisible":"[0]"})", R"({"invisible":"[0,1e300]"})", R"({"invisible":"[0,\"a\"]"})",
          R"({"delete":7,"invisible":"[0]"})", R"({"invisible":"{\"a\":0}"})"}) {
        Notify(notice, "Json parse error!");
        EXPECT_EQ(DeliveredTypes({"INT", "?", "INT"}), (Types{"INT", "?", "INT"})) << notice;
    }
    // Booleans and floating positions count as numbers.
    ASSERT_TRUE(server->Dds()->PublishState(topic, kVariableChange, R"({"delete":"[]","invisible":"[true,2.9]"})"));
    EXPECT_EQ(DeliveredTypes({"INT", "?", "?"}), (Types{"INT", "?", "?"}));
    const auto calls = changes.Calls();
    EXPECT_TRUE(
        std::none_of(calls.begin(), calls.end(), [](const ChangeCall& call) { return call.reason == Variable; }));
}

TEST_F(VariableChange, AllMembersDeletedTellsTheChangeCallback) {
    Subscribe(false);
    Notify(R"({"delete":"deleted"})", "All member is deleted!");
    std::vector<ChangeCall> deleted;
    ASSERT_TRUE(WaitUntil(
        [&] {
            deleted.clear();
            for (const ChangeCall& call : changes.Calls()) {
                if (call.reason == Variable) {
                    deleted.push_back(call);
                }
            }
            return !deleted.empty();
        },
        5s));
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].sessionId, info.SessionId);
    EXPECT_EQ(deleted[0].items, std::vector<std::string>{subscribe.TopicId});
}

// A notice that deletes all members and hides one calls the caller's change callback between looking up its topic's
// reader and hiding the member. While the callback runs, the caller's other thread unsubscribes the topic, and the
// callback returns once the reader is gone: the notice ends on what it looked up, which outlives the reader.
TEST_F(VariableChange, NoticeOutlivesTheReaderUnsubscribedDuringItsChangeCallback) {
    std::mutex mutex;
    std::condition_variable entered;
    bool inCallback = false;
    // The session connects again, with the change callback that its notices reach.
    ASSERT_GT(session->DisConnect(), 0);
    ASSERT_GT(session->Connect(
                  info,
                  [&](const std::string&, const std::vector<std::string>&, eSubChangeState reason) {
                      if (reason != Variable) {
                          return;  // the controllers' states, on the engine's threads
                      }
                      {
                          std::lock_guard lock(mutex);
                          inCallback = true;
                      }
                      entered.notify_all();
                      EXPECT_TRUE(WaitForValueReaders(*server, topic, 0));
                  },
                  Option()),
              0);
    Subscribe(false);

    std::thread notice([&] { HandleVariableChange(topicKey, R"({"delete":"deleted","invisible":"[1]"})"); });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(entered.wait_for(lock, 10s, [&] { return inCallback; }));
    }
    EXPECT_GT(session->UnSubscribe(subscribe.TopicId), 0);
    notice.join();
}

// Two controllers on one address at different ports: each has a DDS side of its own, its state readers among them.
// The second one's notices reach its session, and an UnSubscribe of its session never waits for the first one's
// receive thread: not while the program holds a lock that a data callback of the first one's waits for.
TEST_F(VariableChange, ControllersOnOneAddressKeepTheirDdsSidesApart) {
    // A deletion held by another controller's callback would wait this long: far past what the test waits.
    Varnix::Testing::ScopedSetting deletionWait(dds::ReaderDeletionWaitSetting(), std::chrono::milliseconds(60s));
    std::mutex program;
    std::atomic<bool> holding{false};
    DataLog held;
    DataLog otherValues;
    SubscribeInfo watched = OneVariable("Prog::A");
    ASSERT_GT(session->Subscribe(watched,
                                 [&](const std::string& topicId, const std::vector<AttributeInfo>& values) {
                                     held.Callback()(topicId, values);
                                     holding = true;
                                     const std::lock_guard<std::mutex> lock(program);
                                 }),
              0);
    const std::string heldTopic = TopicOf(*server, watched.TopicId);

    std::unique_ptr<Sim::Server> second = StartController();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Address(), server->Address());
    ChangeLog secondChanges;
    SessionPtr other = NewSession(*second);
    ConnectInfo otherInfo = Info();
    ASSERT_GT(other->Connect(otherInfo, secondChanges.Callback(), Option()), 0);
    SubscribeInfo otherSubscribe = OneVariable("Prog::B");
    ASSERT_GT(other->Subscribe(otherSubscribe, otherValues.Callback()), 0);
    const std::string otherTopic = TopicOf(*second, otherSubscribe.TopicId);
    EXPECT_TRUE(WaitUntil([&] { return second->Dds()->MatchedStateReaders(otherTopic) == 1; }, 10s));

    // The second controller's notice reaches its session's change callback.
    ASSERT_TRUE(second->Dds()->PublishState(otherTopic, kVariableChange, kAllDeleted));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto calls = secondChanges.Calls();
            return std::any_of(calls.begin(), calls.end(), [&](const ChangeCall& call) {
                return call.reason == Variable && call.items == std::vector<std::string>{otherSubscribe.TopicId};
            });
        },
        10s));

    // The program holds its lock, and a data callback of the first controller waits for it.
    {
        std::unique_lock<std::mutex> lock(program);
        const std::int32_t value = 1;
        ASSERT_TRUE(PublishUntil(*server, heldTopic, ListBody(heldTopic, {"int32_t"}, {&value}),
                                 [&] { return holding.load(); }));
        RunBounded("UnSubscribe of the other controller's session",
                   [&] { EXPECT_GT(other->UnSubscribe(otherSubscribe.TopicId), 0); });
    }
    RunBounded("DisConnect of the other controller's session", [&] { other->DisConnect(); });
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
