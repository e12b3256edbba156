// A data callback that writes back while the link of its session goes, as a program on the exported interface would:
// the write fails and the callback returns, since the link is never taken down on the callback's thread, which holds
// the controller's DDS side; the samples of the controller's other sessions go on, and the session is disconnected and
// destroyed as usual.
#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

class WriteInCallback : public ExternalSessionTest {
protected:
    void SetUp() override {
        server = StartController();
        ASSERT_NE(server, nullptr);
        writer = Connected();
        bystander = Connected();
        ASSERT_GT(writer->MonitorConnectState(
                      [this](const std::string& sessionId, std::string state) { states.Add(sessionId + " " + state); }),
                  0);
        SubscribeInfo watched = OneVariable("Prog::B");
        ASSERT_GT(bystander->Subscribe(watched,
                                       [this](const std::string& topicId, const std::vector<AttributeInfo>& values) {
                                           samples.Add({topicId, values});
                                       }),
                  0);
        bystanderTopicId = watched.TopicId;
        bystanderTopic = TopicOf(*server, watched.TopicId);
        // Each session's data callback logs its samples; once the test lets it, the writer's writes back every sample
        // of the writer's topic.
        SubscribeInfo written = OneVariable("Prog::A");
        ASSERT_GT(writer->Subscribe(written, WritingCallback()), 0);
        writerTopic = TopicOf(*server, written.TopicId);
        writerTopicId = written.TopicId;
        ASSERT_TRUE(Delivered(bystanderTopic, bystanderTopicId));
    }

    DataCallback WritingCallback() {
        return [this](const std::string& topicId, const std::vector<AttributeInfo>& values) {
            samples.Add({topicId, values});
            if (writing.load() && topicId != bystanderTopicId) {
                ++writesBegun;
                const auto start = std::chrono::steady_clock::now();
                writes.Add(writer->SetValues({{"Prog::C", {7, 0, 0, 0}, "DINT"}}));
                lastWriteTook = std::chrono::steady_clock::now() - start;
            }
        };
    }

    SessionPtr Connected() {
        SessionPtr session = NewSession(*server);
        ConnectInfo info = Info();
        EXPECT_GT(session->Connect(info, {}, Option()), 0);
        sessionIds.push_back(info.SessionId);
        return session;
    }

    // Publishes a value on the controller topic until one more sample of the subscription has reached the callback.
    bool Delivered(const std::string& topic, const std::string& topicId) {
        const auto seen = [&] {
            std::size_t count = 0;
            for (const auto& [delivered, values] : samples.Calls()) {
                count += delivered == topicId ? 1 : 0;
            }
            return count;
        };
        const std::size_t before = seen();
        const std::int32_t value = 1;
        return PublishUntil(*server, topic, ListBody(topic, {"int32_t"}, {&value}), [&] { return seen() > before; });
    }

    // Scripts the controller's answer to the callback's writes, and lets the callback write.
    void AnswerTheWrites(Sim::ScriptedAnswer answer) {
        answer.requestType = Sim::kSetAttributesRequest;
        server->Script(answer);
        writing = true;
    }

    // Publishes on the writer's topic until the callback begins a write, and waits for its answer (a write that hangs
    // ends the process).
    void WriteFromTheCallback() {
        const int begun = writesBegun.load();
        const std::size_t answered = writes.Calls().size();
        const std::int32_t value = 2;
        ASSERT_TRUE(PublishUntil(*server, writerTopic, ListBody(writerTopic, {"int32_t"}, {&value}),
                                 [&] { return writesBegun.load() > begun; }));
        if (!writes.WaitForCalls(answered + 1, kHung)) {
            EndHung("the write from the data callback");
        }
    }

    // What holds once the write has failed: the bystander's samples go on, and the writer is disconnected and
    // destroyed at once.
    void ExpectTheOthersGoOnAndTheWriterEnds() {
        EXPECT_LT(writes.Calls().back(), 0);
        EXPECT_TRUE(Delivered(bystanderTopic, bystanderTopicId));
        RunBounded("DisConnect after the write", [&] { EXPECT_GT(writer->DisConnect(), 0); });
        RunBounded("DestroySessionExternal", [&] { writer.reset(); });
        EXPECT_TRUE(Delivered(bystanderTopic, bystanderTopicId));
    }

    // Outlive the sessions, whose threads call them.
    DataLog samples;
    Varnix::Testing::CallLog<std::int64_t> writes;  // the answers of the callback's writes
    Varnix::Testing::CallLog<std::string> states;   // "<session id> <state>"
    std::unique_ptr<Sim::Server> server;
    std::vector<std::string> sessionIds;  // the writer's, then the bystander's
    SessionPtr writer;
    SessionPtr bystander;
    std::string writerTopic;
    std::string writerTopicId;
    std::string bystanderTopic;
    std::string bystanderTopicId;  // set before the callback that reads it is registered
    std::atomic<bool> writing{false};
    std::atomic<int> writesBegun{0};
    std::atomic<std::chrono::steady_clock::duration> lastWriteTook{};
};

// The controller closes the connection on the write: the loss is reported by the session's monitor.
TEST_F(WriteInCallback, TheControllerClosesTheLinkOnTheWrite) {
    Sim::ScriptedAnswer close;
    close.close = true;
    AnswerTheWrites(close);

    WriteFromTheCallback();
    EXPECT_TRUE(states.WaitForCalls(1, kHung));
    EXPECT_EQ(states.Calls().front(), sessionIds.front() + " DisConnected");
    ExpectTheOthersGoOnAndTheWriterEnds();
}

// The program's main thread disconnects the session while the callback waits for its write's answer, and samples of
// the writer's topic keep coming.
TEST_F(WriteInCallback, TheProgramDisconnectsWhileTheCallbackWrites) {
    Sim::ScriptedAnswer hold;
    hold.held = true;
    AnswerTheWrites(hold);
    const std::int32_t value = 3;
    const std::vector<std::uint8_t> sample = ListBody(writerTopic, {"int32_t"}, {&value});
    ASSERT_TRUE(Varnix::Testing::RepeatUntil([&] { return server->Dds()->PublishValue(writerTopic, sample); },
                                             [&] { return RequestCount(*server, Sim::kSetAttributesRequest) > 0; },
                                             20ms, 10s));

    std::atomic<bool> publishing{true};
    std::thread samplesGoOn([&] {
        while (publishing.load()) {
            server->Dds()->PublishValue(writerTopic, sample);
            std::this_thread::sleep_for(5ms);
        }
    });
    RunBounded("DisConnect while the callback writes", [&] { EXPECT_GT(writer->DisConnect(), 0); });
    publishing = false;
    samplesGoOn.join();
    ASSERT_TRUE(writes.WaitForCalls(1, kHung));
    ExpectTheOthersGoOnAndTheWriterEnds();
}

// The callback writes while its session's Subscribe runs on the program's thread, which the one-call rule forbids: the
// Subscribe waits for the receive thread that runs the callback, so the write answers at once instead of waiting for
// it, the Subscribe ends well, and the controller's samples go on.
TEST_F(WriteInCallback, AWriteWhileItsSessionSubscribesAnswersAtOnce) {
    Sim::ScriptedAnswer hold;
    hold.requestType = Sim::kSubscribeRequest;
    hold.held = true;
    server->Script(hold);
    const std::size_t subscribes = RequestCount(*server, Sim::kSubscribeRequest);
    std::atomic<std::int64_t> subscribed{0};
    std::thread program([&] {
        SubscribeInfo more = OneVariable("Prog::D");
        subscribed = writer->Subscribe(more, WritingCallback());
    });
    ASSERT_TRUE(WaitUntil([&] { return RequestCount(*server, Sim::kSubscribeRequest) > subscribes; }, kHung));

    writing = true;
    WriteFromTheCallback();
    writing = false;
    EXPECT_NE(writer->GetErrorDesc(writes.Calls().back()).find("SER:InterfaceBusy"), std::string::npos);
    EXPECT_LT(lastWriteTook.load(), kPrompt);

    server->ReleaseHeld();
    RunBounded("Subscribe once its reply is let go", [&] { program.join(); });
    EXPECT_GT(subscribed.load(), 0);
    EXPECT_TRUE(Delivered(bystanderTopic, bystanderTopicId));
    EXPECT_TRUE(Delivered(writerTopic, writerTopicId));
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
