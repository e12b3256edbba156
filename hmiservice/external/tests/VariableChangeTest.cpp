// Variable-change notices that the controller publishes on a subscription's state topic, and what they do to
// the values the caller receives and to its change callback.
#include <atomic>
#include <thread>

#include "testsupport/LogCapture.h"
#include "ExternalFixture.h"
#include "VariableChange.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr unsigned kWarnLevel = 3;
constexpr std::uint32_t kVariableChange = 2;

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
        SubscribeTo(hmiMode, "Obj");
    }
    void SubscribeTo(bool hmiMode, const std::string& variable) {
        if (hmiMode) {
            Sim::ScriptedAnswer object;
            object.requestType = Sim::kSubscribeRequest;
            object.types = std::vector<std::string>{"XMLType", kDescription, "ObjImage"};
            server->Script(object);
        }
        subscribe.IsHMIMode = hmiMode;
        subscribe.Mode = 1;
        subscribe.VariableNames = {{variable}};
        ASSERT_GT(session->Subscribe(subscribe, values.Callback()), 0);
        for (const auto& [controllerTopic, name] : RegistryMaps().TopicCallbackNameMap) {
            if (name == subscribe.TopicId) {
                topic = controllerTopic;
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

// Notices look up the reader of their topic on the engine's threads while the caller's thread subscribes and
// unsubscribes other topics of the same controller, and the topic of the notice itself comes and goes.
TEST_F(VariableChange, NoticesRaceSubscriptionsOfTheirController) {
    constexpr int kRounds = 12;
    Sim::ScriptedAnswer steady;
    steady.requestType = Sim::kSubscribeRequest;
    steady.topicId = "Steady";
    server->Script(steady);
    SubscribeTo(false, "Kept");
    Sim::ScriptedAnswer churn;
    churn.requestType = Sim::kSubscribeRequest;
    churn.topicId = "Churn";  // sorts before every other topic of the controller
    churn.times = 0;
    server->Script(churn);

    std::atomic<bool> running{true};
    std::thread notices([&] {
        while (running.load()) {
            for (const char* noticed : {"Steady", "Churn"}) {
                HandleVariableChange(noticed, R"({"invisible":"[]"})");
            }
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        SubscribeInfo other;
        other.Mode = 1;
        other.VariableNames = {{"Churned"}};
        EXPECT_GT(session->Subscribe(other, values.Callback()), 0) << round;
        EXPECT_GT(session->UnSubscribe(other.TopicId), 0) << round;
    }
    running = false;
    notices.join();
    EXPECT_GT(session->UnSubscribe(subscribe.TopicId), 0);
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
