/*
 * Calls the bridge functions directly, with no session or controller, and checks what reaches the
 * callbacks held in the process-wide ExternalRegistry. The fixture swaps the registry's content
 * for a small known one, each test registers its own callbacks under the lock, and the bridges
 * then look up names, session ids and callbacks there. SubCB carries data values, SubChangeCountCB
 * change, execution-state and redundancy samples, HMIMonitorL4CB connection states and
 * VariableStateCallback reader notices. One test runs the bridges on a second thread while
 * registrations change.
 */
#include "CallbackBridges.h"

#include "VariableChange.h"
#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

// Because the registry is shared by the whole process, a test must leave it as found: SetUp moves
// the content into `saved` and TearDown moves it back, which also drops the callbacks that
// captured the test's locals.
class CallbackBridges : public ::testing::Test {
protected:
    void SetUp() override {
        ExternalRegistry::Instance().Locked([this](RegistryState& registry) {
            saved = std::move(registry);
            // A moved-from state holds unspecified content, so a fresh one is assigned before the
            // entries are filled in.
            registry = RegistryState{};
            registry.UserSubChangeCallback = Register(changes.Callback());
            // Change-topic names belong to S1 and the state name to S2, so the session id in a
            // call shows which of the two maps the bridge used.
            registry.SubChangeSessionMap = {{"changeCb", "S1"}, {"cbA", "S1"}};
            registry.PlcStateSessionMap = {{"stateCb", "S2"}};
            // The key pairs a session with a topic id. Topics t1 and t3 share cbA, while t2 alone
            // has cbB.
            registry.TopicCallbackNameMap = {
                {{kNoSession, "t1"}, "cbA"}, {{kNoSession, "t2"}, "cbB"}, {{kNoSession, "t3"}, "cbA"}};
        });
    }
    void TearDown() override {
        ExternalRegistry::Instance().Locked([this](RegistryState& registry) { registry = std::move(saved); });
    }

    // Gives the characters without a terminating zero, so "xy" becomes two bytes.
    static std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

    RegistryState saved;
    ChangeLog changes;
};

TEST_F(CallbackBridges, DataValuesBecomeAttributeInfos) {
    std::string topic;
    std::vector<AttributeInfo> received;
    ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        registry.UserDataCallback =
            Register<DataCallback>([&](const std::string& id, const std::vector<AttributeInfo>& values) {
                // The id passed on is the callback name given to SubCB, not a controller topic id.
                topic = id;
                received = values;
            });
    });
    SubCB("cbA", {Value("a", {1}, "BOOL"), Value("b", {2, 0, 0, 0}, "DINT"), Value("c", Bytes("xy"), "STRING")});
    EXPECT_EQ(topic, "cbA");
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].Name, "c");
    EXPECT_EQ(received[2].Value, Bytes("xy"));
    EXPECT_EQ(received[2].DataType, "STRING");

    // Without a data callback the values go nowhere, and nothing fails.
    ExternalRegistry::Instance().Locked([](RegistryState& registry) { registry.UserDataCallback = nullptr; });
    SubCB("cbA", {Value("a", {1}, "BOOL")});
}

// While a Subscribe runs, its callback takes its own subscription's samples only; it serves every subscription once
// the call has succeeded, and goes when it has failed.
TEST_F(CallbackBridges, ASubscribeUnderWayTakesItsOwnSamplesOnly) {
    DataLog registered;
    DataLog pending;
    ExternalRegistry::Instance().Locked(
        [&](RegistryState& registry) { registry.UserDataCallback = Register(registered.Callback()); });
    // One delivery under the name being subscribed and one under another name; empty value lists
    // suffice, as just the names are compared.
    const auto deliver = [] {
        SubCB("cbNew", {});
        SubCB("cbA", {});
    };
    // The failed round has to come first: after a success the pending callback has taken the
    // registered one's place, and a later failure would no longer fall back to `registered`.
    for (const bool succeeded : {false, true}) {
        PendingCallback<DataCallback> call(&RegistryState::PendingDataCallbacks, &RegistryState::UserDataCallback,
                                           kNoSession, "cbNew", pending.Callback());
        deliver();
        call.Settle(succeeded);
        deliver();
    }
    const auto names = [](const DataLog& log) {
        std::vector<std::string> topics;
        for (const auto& [topic, values] : log.Calls()) {
            topics.push_back(topic);
        }
        return topics;
    };
    // Failed round: cbA comes here while the call is pending, then cbNew and cbA once it has
    // failed. Successful round: only the cbA sent before Settle arrives, which makes four.
    EXPECT_EQ(names(registered), (std::vector<std::string>{"cbA", "cbNew", "cbA", "cbA"}));
    // One cbNew while each of the two calls is pending, then cbNew and cbA after the success, when
    // this callback serves every name.
    EXPECT_EQ(names(pending), (std::vector<std::string>{"cbNew", "cbNew", "cbNew", "cbA"}));
    // Settle has to remove the pending entry on both outcomes, otherwise a finished call would go
    // on taking samples.
    EXPECT_TRUE(ExternalRegistry::Instance().Locked(
        [](RegistryState& registry) { return registry.PendingDataCallbacks.empty(); }));
}

TEST_F(CallbackBridges, ConnectionStatesAsTexts) {
    std::vector<std::pair<std::string, std::string>> states;
    ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        registry.UserConnectStateCallback = Register<ConnectStateCallback>(
            [&](const std::string& id, std::string state) { states.emplace_back(id, state); });
    });
    // Casting plain integers pins the numeric values of the states as well as their texts.
    for (int state = 0; state <= 4; ++state) {
        HMIMonitorL4CB(kNoSession, "S1", static_cast<Service::eL4State>(state), "");
    }
    const std::vector<std::pair<std::string, std::string>> expected = {{"S1", "NotConnected"},
                                                                       {"S1", "Connecting"},
                                                                       {"S1", "Connected"},
                                                                       {"S1", "DisConnected"},
                                                                       {"S1", "PreDisConnect"}};
    EXPECT_EQ(states, expected);

    ::testing::internal::CaptureStdout();
    // For a value beyond the five known states the bridge prints a line and makes no call, so the
    // count stays at 5.
    HMIMonitorL4CB(kNoSession, "S1", static_cast<Service::eL4State>(7), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "State error: 7\n");
    EXPECT_EQ(states.size(), 5u);
}

// Pair texts alternate topic id and value, one per line. In the second case t3 appears twice and
// counts once, t9 has no callback name and the final t2 has no value, which leaves cbA; had t2
// been kept, cbB would follow. In the first case t2 arrives before t1, yet cbA precedes cbB
// because the ids are sorted.
TEST_F(CallbackBridges, ChangeSamplesTellTheChangeCallback) {
    const struct {
        const char* what;
        const char* callbackName;
        // State bytes are little-endian and may be cut short: the single byte 7 still reads as
        // Run. A role of 9 bytes, with 1 at offset 8, still gives Backup, and 16 zero bytes give
        // Active.
        AttributeData value;
        std::vector<std::string> items;  // empty: no call
        eSubChangeState reason;
        const char* sessionId;
    } cases[] = {
        {"changed topics in key order",
         "changeCb",
         Value("x", Bytes("t2\nA\nt1\nB\n"), "map<string,string>"),
         {"cbA", "cbB"},
         Variable,
         "S1"},
        {"a later pair replaces, a lone key is dropped, unknown topics are skipped",
         "changeCb",
         Value("x", Bytes("t3\nA\nt9\nC\nt3\nB\nt2"), "map<string,string>"),
         {"cbA"},
         Variable,
         "S1"},
        {"no known topic", "changeCb", Value("x", Bytes("t9\nA\n"), "map<string,string>"), {}, Variable, ""},
        {"running", "stateCb", Value("x", {3, 0, 0, 0}, "RTExecutionState"), {"Run"}, PLCState, "S2"},
        {"running too", "stateCb", Value("x", {8, 0, 0, 0}, "RTExecutionState"), {"Run"}, PLCState, "S2"},
        {"stopped", "stateCb", Value("x", {4, 0, 0, 0}, "RTExecutionState"), {"Stop"}, PLCState, "S2"},
        {"a short state", "stateCb", Value("x", {7}, "RTExecutionState"), {"Run"}, PLCState, "S2"},
        {"backup",
         "stateCb",
         Value("x", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, "RedundancyInfo"),
         {"Backup"},
         Redundancy,
         "S2"},
        {"active",
         "stateCb",
         Value("x", std::vector<std::uint8_t>(16, 0), "RedundancyInfo"),
         {"Active"},
         Redundancy,
         "S2"},
        {"a short role",
         "stateCb",
         Value("x", {0, 0, 0, 0, 0, 0, 0, 0, 1}, "RedundancyInfo"),
         {"Backup"},
         Redundancy,
         "S2"},
        {"another type", "stateCb", Value("x", {1}, "BOOL"), {}, Variable, ""},
        {"a name of no session", "nobody", Value("x", {3, 0, 0, 0}, "RTExecutionState"), {}, Variable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChangeLog log;
        // A new log for each case keeps the check for exactly one call free of earlier cases.
        ExternalRegistry::Instance().Locked(
            [&](RegistryState& registry) { registry.UserSubChangeCallback = Register(log.Callback()); });
        SubChangeCountCB(c.callbackName, {c.value});
        const auto calls = log.Calls();
        // Where no call is expected, the row's reason and session id are fillers and are not
        // compared.
        if (c.items.empty()) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].sessionId, c.sessionId);
        EXPECT_EQ(calls[0].items, c.items);
        EXPECT_EQ(calls[0].reason, c.reason);
    }
}

TEST_F(CallbackBridges, NoChangeCallbackNoCall) {
    // Removes the callback that SetUp registered, so `changes` would show a call made through a
    // stale copy.
    ExternalRegistry::Instance().Locked([](RegistryState& registry) { registry.UserSubChangeCallback = nullptr; });
    SubChangeCountCB("stateCb", {Value("x", {3, 0, 0, 0}, "RTExecutionState")});
    EXPECT_TRUE(changes.Calls().empty());
}

// A callback may use the interface again: the bridges call it after they have let go of the registry.
TEST_F(CallbackBridges, CallbacksRunOutsideTheRegistryLock) {
    bool reentered = false;
    ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        registry.UserSubChangeCallback =
            Register<SubChangeCallback>([&](const std::string&, const std::vector<std::string>&, eSubChangeState) {
                // Stays false if the callback never ran or the name is missing, so one expectation
                // covers both.
                reentered = RegistryMaps().PlcStateSessionMap.count("stateCb") == 1;
            });
    });
    SubChangeCountCB("stateCb", {Value("x", {3, 0, 0, 0}, "RTExecutionState")});
    EXPECT_TRUE(reentered);
}

// Sessions register callbacks and names on their threads while the bridges read them on the readers' threads.
TEST_F(CallbackBridges, RegistrationsWhileBridgesRun) {
    std::atomic<bool> running{true};
    std::atomic<int> calls{0};
    std::thread bridges([&] {
        while (running) {
            SubCB("cbA", {Value("a", {1}, "BOOL")});
            SubChangeCountCB("stateCb", {Value("x", {3, 0, 0, 0}, "RTExecutionState")});
            HMIMonitorL4CB(kNoSession, "S1", Service::Connected, "");
        }
    });
    // Registrations go on until the bridges have called back often enough, within a deadline.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Runs at least 2000 rounds, then continues until 100 calls have been counted or 10 seconds
    // are over; a slow bridge thread thus gets time, and a stuck count still ends the loop.
    for (int i = 0; i < 2000 || (calls < 100 && std::chrono::steady_clock::now() < deadline); ++i) {
        ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
            registry.UserDataCallback =
                Register<DataCallback>([&](const std::string&, const std::vector<AttributeInfo>&) { ++calls; });
            registry.UserSubChangeCallback = Register<SubChangeCallback>(
                [&](const std::string&, const std::vector<std::string>&, eSubChangeState) { ++calls; });
            registry.UserConnectStateCallback =
                Register<ConnectStateCallback>([&](const std::string&, std::string) { ++calls; });
            // Rewrites the very entry that SubChangeCountCB looks up on the other thread, with a
            // new string each round.
            registry.PlcStateSessionMap["stateCb"] = "S" + std::to_string(i);
            // The remainder keeps the map to topics t0 to t6, so entries are overwritten as well
            // as added.
            registry.TopicCallbackNameMap[{kNoSession, "t" + std::to_string(i % 7)}] = "cb";
        });
    }
    // The thread must be joined before the test returns, since its loop and the callbacks refer to
    // locals here.
    running = false;
    bridges.join();
    EXPECT_GE(calls.load(), 100);
}

// Each notice misses something: the first has kind 1 instead of 2, the second names an unknown
// callback, and the third lacks the SubStateNotify ending and carries no JSON.
TEST_F(CallbackBridges, StateNoticesOfOtherKindsChangeNothing) {
    VariableStateCallback("cbBSubStateNotify", {1, R"({"delete":"deleted"})"});
    VariableStateCallback("unknownSubStateNotify", {2, R"({"delete":"deleted"})"});
    VariableStateCallback("cbB", {2, "not json"});
    EXPECT_TRUE(changes.Calls().empty());
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
