/*
 * Runs a session against a simulated controller and checks how variables are subscribed,
 * delivered, written and dropped again. Each test gets its own controller and connected session
 * from the fixture, then compares up to three views of a call: the requests the controller
 * recorded, the values in its model, and the maps of the process-wide registry. The registry is
 * keyed by the controller's topic while callers hold a TopicId, so tests translate one into the
 * other, and must do so while the subscription still exists. Positive results count as success and
 * negative ones as refusal.
 */
#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

class Variables : public ExternalSessionTest {
protected:
    void SetUp() override {
        server = StartController();
        // A fatal failure here ends SetUp, and the test body is then not run, so the tests can
        // dereference the server without checking it again.
        ASSERT_NE(server, nullptr);
        session = NewSession(*server);
        info = Info();
        ASSERT_GT(session->Connect(info, {}, Option()), 0);
    }

    // Builds the request most tests share. The inner lists are flattened in order when sent, so
    // {{"A", "B"}, {"C"}} becomes three object references. The cycle of 1000 is the value that
    // later checks compare with what Subscribe writes back.
    static SubscribeInfo Names(std::vector<std::vector<std::string>> names, bool hmiMode = false) {
        SubscribeInfo subscribe;
        subscribe.IsHMIMode = hmiMode;
        subscribe.Mode = 1;
        subscribe.CycleValue = 1000;
        subscribe.IsBigEndian = true;
        subscribe.AlignInfo = {{"pack", 4}};
        subscribe.VariableNames = std::move(names);
        return subscribe;
    }

    // The subscription of the last subscribe request.
    Sim::SubscriptionObject LastSubscription() const {
        // Each later subscribe request overwrites the earlier one, so the newest wins. With none
        // recorded the result is a default object, whose empty objectRef fails the callers' size
        // check instead of being indexed.
        std::optional<Sim::SubscriptionObject> last;
        for (const auto& recorded : server->Requests()) {
            if (recorded.request.requestType == Sim::kSubscribeRequest) {
                last = recorded.request.subscription;
            }
        }
        return last.value_or(Sim::SubscriptionObject{});
    }

    // The controller topic that a TopicId stands for.
    static std::string ControllerTopic(const std::string& topicId) { return TopicKey(topicId).topicId; }
    // The registry's key of the subscription that a TopicId stands for.
    static SessionTopic TopicKey(const std::string& topicId) {
        // The map runs from controller topic to TopicId, so the reverse lookup has to walk it. An
        // unknown or already dropped TopicId gives a default key, which is why tests that look at
        // a topic after its removal fetch the key beforehand.
        for (const auto& [topic, name] : RegistryMaps().TopicCallbackNameMap) {
            if (name == topicId) {
                return topic;
            }
        }
        return {};
    }

    DataLog received;  // outlives the session, whose readers call it
    // Members are destroyed in reverse order, so the session goes first, while the controller it
    // talks to is still there.
    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    ConnectInfo info;
};

TEST_F(Variables, SubscribeSendsTheSplitNamesAndRecordsTheTopic) {
    SubscribeInfo subscribe = Names({{"Prog::Var", "Obj.Attr"}, {"Prog::S.A[2]"}});
    ASSERT_GT(session->Subscribe(subscribe, {}), 0);
    // Subscribe changes the caller's struct: 1000 goes in and 5000 comes back, although the
    // request itself still carries 1000, as checked below.
    EXPECT_EQ(subscribe.CycleValue, 5000);
    EXPECT_EQ(subscribe.TopicId.size(), 12u);

    const Sim::SubscriptionObject sent = LastSubscription();
    EXPECT_EQ(sent.name, subscribe.TopicId);
    EXPECT_EQ(sent.config.mode, 1u);
    EXPECT_EQ(sent.config.cycleValue, 1000);
    EXPECT_TRUE(sent.config.isNotify);
    EXPECT_TRUE(sent.config.isBigEndian);
    EXPECT_EQ(sent.config.alignInfo, (std::map<std::string, std::uint8_t>{{"pack", 4}}));
    ASSERT_EQ(sent.objectRef.size(), 3u);
    // "::" becomes a dot and belongs to the object name; the first dot after it starts the
    // attribute. "Prog::Var" therefore has an empty attribute, "Prog::S.A[2]" gives "Prog.S" and
    // ".A[2]" with the dot kept, and "Obj.Attr", which has no "::", splits into "Obj" and "Attr"
    // without it.
    const std::vector<std::pair<std::string, std::string>> objects = {
        {"Prog.Var", ""}, {"Obj", "Attr"}, {"Prog.S", ".A[2]"}};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(sent.objectRef[i].objectName, objects[i].first);
        EXPECT_EQ(sent.objectRef[i].attributeNames, std::vector<std::string>{objects[i].second});
    }

    const SessionTopic topic = TopicKey(subscribe.TopicId);
    ASSERT_FALSE(topic.topicId.empty());
    const RegistryState maps = RegistryMaps();
    EXPECT_EQ(maps.TopicSubAddressMap.at(topic), StationKey(*server));
    EXPECT_EQ(maps.SubChangeSessionMap.at(subscribe.TopicId), info.SessionId);
}

TEST_F(Variables, ValuesReachTheDataCallbackUnderTheTopicId) {
    SubscribeInfo subscribe = Names({{"Prog::A", "Prog::B"}, {"Prog::C"}});
    ASSERT_GT(session->Subscribe(subscribe, received.Callback()), 0);
    // Looked up now because the reader check at the end needs the topic after UnSubscribe has
    // removed it from the registry.
    const std::string topic = ControllerTopic(subscribe.TopicId);
    const std::int32_t a = 7;
    const std::int32_t b = -2;
    const std::int32_t c = 0x01020304;
    const std::vector<std::uint8_t> body = ListBody(topic, {"int32_t", "int32_t", "int32_t"}, {&a, &b, &c});
    ASSERT_TRUE(PublishUntil(*server, topic, body, [&] { return !received.Calls().empty(); }));
    // Publishing repeats until a call arrives, so there may be more than one; the first is enough.
    const auto [topicId, values] = received.Calls().front();
    EXPECT_EQ(topicId, subscribe.TopicId);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].Name, "Prog.A");
    // -2 is 0xfffffffe, expected lowest byte first, as is 0x01020304 below, even though Names asks
    // for big endian.
    EXPECT_EQ(values[1].Value, (std::vector<std::uint8_t>{0xfe, 0xff, 0xff, 0xff}));
    EXPECT_EQ(values[2].Name, "Prog.C");
    EXPECT_EQ(values[2].Value, (std::vector<std::uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(values[2].DataType, "int32_t");

    // Once unsubscribed, the topic's reader is gone.
    ASSERT_GT(session->UnSubscribe(subscribe.TopicId), 0);
    EXPECT_TRUE(WaitForValueReaders(*server, topic, 0));
}

TEST_F(Variables, HmiModeKeepsTheCycle) {
    SubscribeInfo subscribe = Names({{"Obj.Attr"}}, true);
    ASSERT_GT(session->Subscribe(subscribe, {}), 0);
    EXPECT_EQ(subscribe.CycleValue, 1000);
    const Sim::SubscriptionObject sent = LastSubscription();
    // HMI mode sends mode 4 in place of the requested 1, and the name below goes out whole instead
    // of being split at its dot.
    EXPECT_EQ(sent.config.mode, 4u);
    EXPECT_EQ(sent.config.cycleValue, 1000);
    ASSERT_EQ(sent.objectRef.size(), 1u);
    EXPECT_EQ(sent.objectRef[0].objectName, "Obj.Attr");
}

TEST_F(Variables, ARefusedSubscriptionRecordsNothingAndLeavesTheCallback) {
    const RegistryState before = RegistryMaps();
    // Plants a known callback in the registry, so that the test can tell whether the refused
    // Subscribe replaced it with its own.
    ExternalRegistry::Instance().Locked(
        [this](RegistryState& registry) { registry.UserDataCallback = Register(received.Callback()); });
    // An empty name list is what gets the subscription refused.
    SubscribeInfo subscribe = Names({});
    int calls = 0;
    EXPECT_LT(session->Subscribe(subscribe, [&](const std::string&, const std::vector<AttributeInfo>&) { ++calls; }),
              0);
    EXPECT_EQ(subscribe.TopicId, "");
    EXPECT_EQ(RegistryMaps().TopicCallbackNameMap, before.TopicCallbackNameMap);
    // The pointer is fetched under the registry's lock, but the callback is called after the lock
    // is released.
    const RegistrationPtr<DataCallback> kept =
        ExternalRegistry::Instance().Locked([](RegistryState& registry) { return registry.UserDataCallback; });
    ASSERT_TRUE(kept && kept->Function());
    // Calling the kept callback shows which one it is: the planted one logs one call, while the
    // refused one's counter stays at 0.
    kept->Function()("x", {});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(received.Calls().size(), 1u);
}

// The subscription's DDS topic keys the session's DDS side by its real subscription port.
TEST_F(Variables, TopicsKeepTheStationOfTheSubscriptionPort) {
    // SetUp has already connected with the default ports, so the session is taken down and
    // connected again with the new subscription port.
    session->DisConnect();
    ASSERT_GT(session->SetPort(server->Port(), 60005), 0);
    ASSERT_GT(session->Connect(info, {}, Option()), 0);
    SubscribeInfo subscribe = Names({{"Obj.Attr"}});
    ASSERT_GT(session->Subscribe(subscribe, {}), 0);
    EXPECT_EQ(RegistryMaps().TopicSubAddressMap.at(TopicKey(subscribe.TopicId)), "127.0.0.1:60005");
}

TEST_F(Variables, UnSubscribeDropsExactlyThatTopic) {
    SubscribeInfo first = Names({{"Prog::A"}});
    SubscribeInfo second = Names({{"Prog::B"}});
    DiagSubscribeInfo diag;
    ASSERT_GT(session->Subscribe(first, {}), 0);
    ASSERT_GT(session->Subscribe(second, {}), 0);
    ASSERT_GE(session->SubscribeDiag(diag, {}), 0);
    // Both keys are fetched before anything is dropped, since the lookup by TopicId finds nothing
    // afterwards.
    const SessionTopic firstTopic = TopicKey(first.TopicId);
    const SessionTopic secondTopic = TopicKey(second.TopicId);

    ASSERT_GT(session->UnSubscribe(first.TopicId), 0);
    RegistryState maps = RegistryMaps();
    EXPECT_EQ(maps.TopicCallbackNameMap.count(firstTopic), 0u);
    EXPECT_EQ(maps.SubChangeSessionMap.count(first.TopicId), 0u);
    EXPECT_EQ(maps.TopicCallbackNameMap.count(secondTopic), 1u);
    EXPECT_EQ(maps.DiagLanguageMap.count(diag.TopicId), 1u);
    EXPECT_EQ(server->Model().Subscriptions().count(firstTopic.topicId), 0u);

    // A diagnosis name leaves the topics alone.
    ASSERT_GT(session->UnSubscribe(diag.TopicId), 0);
    // The maps are a copy taken earlier, so they must be read again to show the effect of the
    // second UnSubscribe.
    maps = RegistryMaps();
    EXPECT_EQ(maps.DiagLanguageMap.count(diag.TopicId), 0u);
    EXPECT_EQ(maps.DiagSessionMap.count(diag.TopicId), 0u);
    EXPECT_EQ(maps.TopicCallbackNameMap.count(secondTopic), 1u);

    // A name that no subscription holds is refused before any request.
    const std::size_t unsubscribes = RequestCount(*server, Sim::kUnsubscribeRequest);
    EXPECT_LE(session->UnSubscribe(first.TopicId), 0);
    EXPECT_EQ(RequestCount(*server, Sim::kUnsubscribeRequest), unsubscribes);
}

TEST_F(Variables, WritesStopAtTheFirstRefusal) {
    EXPECT_EQ(session->SetValues({}), 0);
    EXPECT_EQ(RequestCount(*server, Sim::kSetAttributesRequest), 0u);

    Sim::ScriptedAnswer refuse;
    refuse.requestType = Sim::kSetAttributesRequest;
    // The first write request passes and the second is refused, so "Prog::Arr[3]" is stored,
    // "a:b.c" fails and "GVar" is never sent: two requests for three values.
    refuse.skip = 1;
    refuse.result = Sim::ResultCodes::Error(Sim::ResultCodes::kAttributeNameError);
    server->Script(refuse);
    const std::vector<AttributeInfo> values = {
        {"Prog::Arr[3]", {1, 2}, "vector<uint8_t>"}, {"a:b.c", {3}, "BYTE"}, {"GVar", {4}, "BYTE"}};
    const std::int64_t code = session->SetValues(values);
    EXPECT_LT(code, 0);
    EXPECT_NE(session->GetErrorDesc(code).find("AttributeNameError"), std::string::npos);
    EXPECT_EQ(RequestCount(*server, Sim::kSetAttributesRequest), 2u);
    // An index moves from the name to the attribute: "Prog::Arr[3]" is written to object
    // "Prog.Arr" as "ValueActual[3]".
    const auto written = server->Model().Stored("Prog.Arr", "ValueActual[3]");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(written->dataType, "vector<uint8_t>");

    // The value refused above is now accepted. A single colon is no separator, and the dot after
    // it does not split the name either, so all of "a:b.c" is the object.
    ASSERT_GT(session->SetValues({{"a:b.c", {3}, "BYTE"}}), 0);
    EXPECT_TRUE(server->Model().Stored("a:b.c", "ValueActual"));
}

// A string's bytes are its 4-byte length and the characters: the controller would store any other bytes as an empty
// text and answer success, so they are refused before they are sent, and the values after them are not written.
TEST_F(Variables, AStringWhoseLengthDoesNotCountItsCharactersIsRefused) {
    struct Case {
        const char* what;
        AttributeInfo value;
        bool written;
    };
    // The length is read lowest byte first: {3, 0, 0, 0} matches "abc", while 4 claims one
    // character too many and 2 leaves one over. In the bare characters, 'a' to 'd' would be read
    // as the length 1684234849 with a single character following. The last case shows that the
    // check also covers the type name "string".
    const Case cases[] = {
        {"length and characters", {"Prog::Text", {3, 0, 0, 0, 'a', 'b', 'c'}, "STRING"}, true},
        {"the empty text", {"Prog::Text", {0, 0, 0, 0}, "STRING"}, true},
        {"bare characters", {"Prog::Text", {'a', 'b', 'c', 'd', 'e'}, "STRING"}, false},
        {"no bytes", {"Prog::Text", {}, "STRING"}, false},
        {"a length above the characters", {"Prog::Text", {4, 0, 0, 0, 'a', 'b', 'c'}, "STRING"}, false},
        {"a length below the characters", {"Prog::Text", {2, 0, 0, 0, 'a', 'b', 'c'}, "STRING"}, false},
        {"the type's own name", {"Prog::Text", {'a', 'b', 'c', 'd', 'e'}, "string"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = RequestCount(*server, Sim::kSetAttributesRequest);
        // The second value is valid on its own, so the request count tells the outcomes apart: two
        // more when the text is accepted, none when it is refused.
        const std::int64_t code = session->SetValues({c.value, {"GVar", {4}, "BYTE"}});
        if (c.written) {
            EXPECT_GT(code, 0);
            EXPECT_EQ(RequestCount(*server, Sim::kSetAttributesRequest), before + 2);
            const auto stored = server->Model().Stored("Prog.Text", "ValueActual");
            ASSERT_TRUE(stored);
            // The stored value keeps the length in front of the characters.
            EXPECT_EQ(stored->value, c.value.Value);
        } else {
            EXPECT_LT(code, 0);
            EXPECT_NE(session->GetErrorDesc(code).find("SER:AttributeValueError"), std::string::npos);
            EXPECT_EQ(RequestCount(*server, Sim::kSetAttributesRequest), before);
        }
    }
}

TEST_F(Variables, DisconnectDropsTheSessionFromTheRegistry) {
    SubscribeInfo subscribe = Names({{"Prog::A"}});
    DiagSubscribeInfo diag;
    ASSERT_GT(session->Subscribe(subscribe, {}), 0);
    ASSERT_GE(session->SubscribeDiag(diag, {}), 0);
    const SessionTopic topic = TopicKey(subscribe.TopicId);

    EXPECT_GT(session->DisConnect(), 0);
    const RegistryState maps = RegistryMaps();
    EXPECT_EQ(EntriesOfSession(maps.SubChangeSessionMap, info.SessionId), 0u);
    EXPECT_EQ(EntriesOfSession(maps.PlcStateSessionMap, info.SessionId), 0u);
    EXPECT_EQ(maps.TopicCallbackNameMap.count(topic), 0u);
    EXPECT_EQ(maps.DiagLanguageMap.count(diag.TopicId), 0u);
    EXPECT_EQ(EntriesOfSession(maps.DiagSessionMap, info.SessionId), 0u);
    // The controller notices the closed connection on its own side and in its own time, so this
    // check waits, while the registry checks above expect their entries gone as soon as DisConnect
    // returns.
    EXPECT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }, 5s));

    // Once more: nothing left to drop, and the topic id no longer changes the registry.
    EXPECT_GT(session->DisConnect(), 0);
    EXPECT_LE(session->UnSubscribe(subscribe.TopicId), 0);
    EXPECT_EQ(RegistryMaps().TopicCallbackNameMap, maps.TopicCallbackNameMap);
}

TEST_F(Variables, DestroyingAConnectedSessionDropsItsEntries) {
    SubscribeInfo subscribe = Names({{"Prog::A"}});
    ASSERT_GT(session->Subscribe(subscribe, {}), 0);
    const SessionTopic topic = TopicKey(subscribe.TopicId);
    // No DisConnect comes first, so destruction itself has to clear the registry, and must have
    // finished doing so when reset returns, because the maps are read without waiting.
    session.reset();
    const RegistryState maps = RegistryMaps();
    EXPECT_EQ(EntriesOfSession(maps.SubChangeSessionMap, info.SessionId), 0u);
    EXPECT_EQ(EntriesOfSession(maps.PlcStateSessionMap, info.SessionId), 0u);
    EXPECT_EQ(maps.TopicCallbackNameMap.count(topic), 0u);
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
