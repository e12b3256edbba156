// A callback that a registration replaces has returned before the replacing call does, and is not called after it:
// what the callback uses may go once that call has returned. The replaced callback is the process's, held in a call
// on the threads of one controller for a session without a callback of its own, while the replacing call, made by the
// session of another controller that registered it, talks to that controller: nothing but the replacement makes it
// wait. The callback is let go once the replacing call waits for it, as its registration shows.
#include <algorithm>

#include "CallbackBridges.h"
#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

// A callback held in its first call after Arm until Release, or until kHung has passed. It counts its calls and
// stamps its return on the test's clock.
class HeldCallback {
public:
    explicit HeldCallback(std::atomic<int>& clock) : m_clock(clock) {}

    void Arm() { m_armed = true; }
    bool Entered() const {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int Calls() const { return m_calls.load(); }
    int ReturnedAt() const { return m_returnedAt.load(); }

    // The callback's body.
    void Call() {
        ++m_calls;
        if (!m_armed.exchange(false)) {
            return;
        }
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.wait_for(lock, kHung, [this] { return m_released; });
        m_returnedAt = ++m_clock;
    }

private:
    std::atomic<int>& m_clock;
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_calls{0};
    std::atomic<int> m_returnedAt{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

class ReplacedCallbacks : public ExternalSessionTest {
protected:
    void SetUp() override {
        identity = SharedIdentity(folder);
        near = StartController({}, 200ms, identity);
        far = StartController({}, 200ms, identity);
        ASSERT_NE(near, nullptr);
        ASSERT_NE(far, nullptr);
        ASSERT_EQ(near->Fingerprint(), far->Fingerprint());
    }

    static SessionPtr Connected(Sim::Server& server, SubChangeCallback onChange = {}) {
        SessionPtr session = NewSession(server);
        ConnectInfo info = Info();
        info.Address = server.Address();
        EXPECT_GT(session->Connect(info, std::move(onChange), Option()), 0);
        return session;
    }

    // Holds the callback registered as `kind` in a call that `callOld` brings about, then as ExpectHeldUntilReplaced,
    // letting the held call return once the replacing call waits for it.
    template <class Callback>
    void ExpectReplacementWaits(CallbackKind<Callback> kind, const std::function<bool()>& callOld,
                                const std::function<bool()>& replace, const std::function<bool()>& callNew) {
        held.Arm();
        ASSERT_TRUE(callOld());
        const RegistrationPtr<Callback> registration =
            ExternalRegistry::Instance().Locked([&](RegistryState& registry) { return registry.*kind; });
        ASSERT_NE(registration, nullptr);
        ExpectHeldUntilReplaced([&] { return registration->Awaited(); }, replace, callNew);
    }

    // With `held` in a call, makes the replacing call on another thread, lets the held call return once `waiting`
    // tells that the replacing call has come as far as its wait, and checks that the replacing call returns only
    // after the held call has; then `callNew` must reach the new callback, and the old one is not called again.
    void ExpectHeldUntilReplaced(const std::function<bool()>& waiting, const std::function<bool()>& replace,
                                 const std::function<bool()>& callNew) {
        std::atomic<bool> replaced{false};
        std::atomic<int> replacedAt{0};
        std::atomic<bool> succeeded{false};
        std::thread replacing([&] {
            succeeded = replace();
            replacedAt = ++clock;
            replaced = true;
        });
        if (!WaitUntil([&] { return waiting() || replaced.load(); }, kHung)) {
            EndHung("the replacing call, before it waited for the replaced callback");
        }
        EXPECT_FALSE(replaced.load()) << "the replacing call returned while the callback it replaced ran";
        held.Release();
        if (!WaitUntil([&] { return replaced.load(); }, kHung)) {
            EndHung("the replacing call");
        }
        replacing.join();
        EXPECT_TRUE(succeeded.load());
        EXPECT_LT(held.ReturnedAt(), replacedAt.load());
        const int callsThen = held.Calls();
        EXPECT_TRUE(callNew());
        EXPECT_EQ(held.Calls(), callsThen);
    }

    // Holds the process's data callback in a sample of the subscription `topicId`, handed to the bridge on `sample`,
    // a thread of the test, as a reader does.
    bool HoldInSample(std::jthread& sample, const std::string& topicId) {
        sample = std::jthread([topicId] { SubCB(topicId, {}); });
        return WaitUntil([&] { return held.Entered(); }, kHung);
    }
    // Whether a sample of the subscription `topicId`, handed to the bridge on this thread, reaches `values`.
    bool SampleReachesValues(const std::string& topicId) {
        SubCB(topicId, {});
        const auto calls = values.Calls();
        return !calls.empty() && calls.back().first == topicId;
    }

    // Session `one` subscribes without a data callback of its own and `two` registers the held one, the process's;
    // `two` is destroyed then when `registeringDestroyed`, which leaves the callback the process's. It is held in a
    // sample of `one`'s subscription and replaced by `replace` as in ExpectReplacementWaits; `callNew` is then
    // `one`'s next sample reaching `values`, unless given.
    void ExpectProcessDataCallbackReplacementWaits(const std::function<bool(SessionPtr& one, SessionPtr& two)>& replace,
                                                   bool registeringDestroyed = false,
                                                   std::function<bool(const std::string& topicId)> callNew = {}) {
        SessionPtr one = Connected(*near);
        SessionPtr two = Connected(*far);
        SubscribeInfo heldSubscription = OneVariable("Prog::A");
        SubscribeInfo registering = OneVariable("Prog::A");
        ASSERT_GT(one->Subscribe(heldSubscription, {}), 0);
        ASSERT_GT(
            two->Subscribe(registering, [this](const std::string&, const std::vector<AttributeInfo>&) { held.Call(); }),
            0);
        if (registeringDestroyed) {
            two.reset();
        }
        if (!callNew) {
            callNew = [this](const std::string& topicId) { return SampleReachesValues(topicId); };
        }
        std::jthread sample;
        ExpectReplacementWaits(
            &RegistryState::UserDataCallback, [&] { return HoldInSample(sample, heldSubscription.TopicId); },
            [&] { return replace(one, two); }, [&] { return callNew(heldSubscription.TopicId); });
    }

    Varnix::Testing::TempDir folder;
    Identity identity;  // the controllers'
    std::atomic<int> clock{0};
    // The callbacks' records outlive the sessions, whose threads call them.
    HeldCallback held{clock};
    DataLog values;
    Varnix::Testing::CallLog<std::string> diagnoses;  // the diagnosis subscriptions' names
    ChangeLog changes;
    Varnix::Testing::CallLog<std::string> states;  // the session ids
    std::unique_ptr<Sim::Server> near;
    std::unique_ptr<Sim::Server> far;
};

// The sample of a session without a data callback of its own is handed to the bridge on a thread of the test, as a
// reader does; the session that registered the process's data callback replaces it.
TEST_F(ReplacedCallbacks, ADataCallbackHeldInASampleDelaysTheReplacingSubscribe) {
    ExpectProcessDataCallbackReplacementWaits([&](SessionPtr&, SessionPtr& two) {
        SubscribeInfo other = OneVariable("Prog::B");
        return two->Subscribe(other, values.Callback()) > 0;
    });
}

// The process's data callback, held in a sample of a session without one of its own, is replaced there by another
// session's Subscribe, which does not wait: the session that registered it still holds it as its own. That session's
// destruction lets it go, and returns only once the held call has.
TEST_F(ReplacedCallbacks, ADataCallbackHeldInASampleDelaysTheDestructionOfTheSessionThatHoldsIt) {
    ExpectProcessDataCallbackReplacementWaits([&](SessionPtr& one, SessionPtr& two) {
        SubscribeInfo other = OneVariable("Prog::B");
        if (one->Subscribe(other, values.Callback()) <= 0) {
            return false;
        }
        two.reset();
        return true;
    });
}

// The process's data callback outlives the session that registered it, serving a session without one of its own: held
// in a sample of that session, it delays the Subscribe that replaces it there.
TEST_F(ReplacedCallbacks, ADataCallbackOfADestroyedSessionHeldInASampleDelaysTheReplacingSubscribe) {
    ExpectProcessDataCallbackReplacementWaits(
        [&](SessionPtr& one, SessionPtr&) {
            SubscribeInfo other = OneVariable("Prog::B");
            return one->Subscribe(other, values.Callback()) > 0;
        },
        true);
}

// Held so, with no registration to replace it, the process's data callback delays the destruction of the process's
// last session, which lets it go: it is never called after that has returned.
TEST_F(ReplacedCallbacks, ADataCallbackOfADestroyedSessionHeldInASampleDelaysTheDestructionOfTheLastSession) {
    ExpectProcessDataCallbackReplacementWaits(
        [](SessionPtr& one, SessionPtr&) {
            one.reset();
            return true;
        },
        true,
        [](const std::string& topicId) {
            SubCB(topicId, {});
            return true;
        });
}

// The data callback of each of two sessions, of controllers at two addresses, is held in a sample on its
// controller's receive thread. The second session's replacing Subscribe waits for the callback it replaces, its own,
// and returns while the first session still holds its own.
TEST_F(ReplacedCallbacks, AReplacingSubscribeWaitsForItsOwnSessionsCallbackOnly) {
    const std::unique_ptr<Sim::Server> apart = StartController({}, 200ms, identity, "127.0.0.2");
    ASSERT_NE(apart, nullptr);
    HeldCallback otherSessions{clock};  // outlives the sessions, whose threads call it
    SessionPtr one = Connected(*near);
    SessionPtr two = Connected(*apart);
    SubscribeInfo oneSubscription = OneVariable("Prog::A");
    SubscribeInfo twoSubscription = OneVariable("Prog::A");
    ASSERT_GT(one->Subscribe(oneSubscription,
                             [&](const std::string&, const std::vector<AttributeInfo>&) { otherSessions.Call(); }),
              0);
    ASSERT_GT(
        two->Subscribe(twoSubscription, [this](const std::string&, const std::vector<AttributeInfo>&) { held.Call(); }),
        0);
    const std::int32_t number = 1;
    const auto publish = [&](Sim::Server& server, const std::string& name, const std::function<bool()>& arrived) {
        const std::string topic = TopicOf(server, name);
        return PublishUntil(server, topic, ListBody(topic, {"int32_t"}, {&number}), arrived);
    };
    otherSessions.Arm();
    held.Arm();
    ASSERT_TRUE(publish(*near, oneSubscription.TopicId, [&] { return otherSessions.Entered(); }));
    ASSERT_TRUE(publish(*apart, twoSubscription.TopicId, [&] { return held.Entered(); }));

    // Once its request is out the replacing call waits for the replaced callback: the reader it makes waits for its
    // controller's receive thread, which runs the callback, and so does the replacement itself.
    const std::size_t subscribes = RequestCount(*apart, Sim::kSubscribeRequest);
    SubscribeInfo replacing = OneVariable("Prog::B");
    ExpectHeldUntilReplaced([&] { return RequestCount(*apart, Sim::kSubscribeRequest) > subscribes; },
                            [&] { return two->Subscribe(replacing, values.Callback()) > 0; },
                            [&] {
                                return publish(*apart, replacing.TopicId, [&] {
                                    const auto calls = values.Calls();
                                    return !calls.empty() && calls.back().first == replacing.TopicId;
                                });
                            });
    EXPECT_EQ(otherSessions.ReturnedAt(), 0) << "the other session's callback returned before the replacing call";
    otherSessions.Release();
}

TEST_F(ReplacedCallbacks, ADiagnosisCallbackHeldInARecordDelaysTheReplacingSubscribeDiag) {
    SessionPtr one = Connected(*near);
    SessionPtr two = Connected(*far);
    ScriptRecordStream(*near);
    ScriptRecordStream(*far);
    ScriptRecordStream(*far);
    DiagSubscribeInfo heldSubscription;
    DiagSubscribeInfo registering;
    ASSERT_GE(one->SubscribeDiag(heldSubscription, {}), 0);
    ASSERT_GE(two->SubscribeDiag(registering, [this](const std::string&, const std::string&,
                                                     const std::vector<DiagText>&) { held.Call(); }),
              0);
    const std::string topic = TopicOf(*near, heldSubscription.TopicId);
    const std::vector<std::uint8_t> records = Sim::DiagnosisRecord(0x1007, 1000);
    const std::vector<std::uint8_t> body = ListBody(topic, {"vector<uint8_t>"}, {&records});
    const auto reachedNew = [&] {
        const auto names = diagnoses.Calls();
        return std::find(names.begin(), names.end(), heldSubscription.TopicId) != names.end();
    };

    ExpectReplacementWaits(
        &RegistryState::UserDiagDataCallback,
        [&] { return PublishUntil(*near, topic, body, [&] { return held.Entered(); }); },
        [&] {
            DiagSubscribeInfo other;
            return two->SubscribeDiag(other, [this](const std::string& name, const std::string&,
                                                    const std::vector<DiagText>&) { diagnoses.Add(name); }) >= 0;
        },
        [&] { return PublishUntil(*near, topic, body, reachedNew); });
}

// The state callback is held in the state that a DisConnect reports on its caller's thread.
TEST_F(ReplacedCallbacks, AStateCallbackHeldInAStateDelaysTheReplacingMonitorConnectState) {
    SessionPtr one = Connected(*near);
    ConnectInfo twoInfo = Info();
    SessionPtr two = NewSession(*far);
    ASSERT_GT(two->Connect(twoInfo, {}, Option()), 0);
    ASSERT_GT(one->MonitorConnectState({}), 0);
    ASSERT_GT(two->MonitorConnectState([this](const std::string&, std::string) { held.Call(); }), 0);
    std::jthread disconnecting;

    ExpectReplacementWaits(
        &RegistryState::UserConnectStateCallback,
        [&] {
            disconnecting = std::jthread([&] { one->DisConnect(); });
            return WaitUntil([&] { return held.Entered(); }, kHung);
        },
        [&] {
            return two->MonitorConnectState(
                       [this](const std::string& sessionId, std::string) { states.Add(sessionId); }) > 0;
        },
        [&] {
            return two->DisConnect() > 0 && states.WaitForCalls(1, kHung) && states.Calls().back() == twoInfo.SessionId;
        });
}

// The change callback, the process's, is held in a variable-change notice of another session, which the controller's
// DDS side sends. The session that registered it has disconnected; its Connect again replaces it.
TEST_F(ReplacedCallbacks, AChangeCallbackHeldInANoticeDelaysTheReplacingConnect) {
    SessionPtr one = Connected(*near);
    SessionPtr two =
        Connected(*far, [this](const std::string&, const std::vector<std::string>&, eSubChangeState) { held.Call(); });
    ASSERT_GT(two->DisConnect(), 0);
    SubscribeInfo subscription = OneVariable("Prog::A");
    ASSERT_GT(one->Subscribe(subscription, {}), 0);
    const std::string topic = TopicOf(*near, subscription.TopicId);
    ASSERT_TRUE(WaitUntil([&] { return near->Dds()->MatchedStateReaders(topic) == 1; }, 10s));
    const auto notice = [&] { return near->Dds()->PublishState(topic, kVariableChange, kAllDeleted); };
    const auto reachedNew = [&] {
        for (const ChangeCall& call : changes.Calls()) {
            if (call.reason == Variable && call.items == std::vector<std::string>{subscription.TopicId}) {
                return true;
            }
        }
        return false;
    };

    ExpectReplacementWaits(
        &RegistryState::UserSubChangeCallback,
        [&] {
            return Varnix::Testing::RepeatUntil(
                notice, [&] { return held.Entered(); }, 20ms, kHung);
        },
        [&] {
            ConnectInfo info = Info();
            return two->Connect(info, changes.Callback(), Option()) > 0;
        },
        [&] { return Varnix::Testing::RepeatUntil(notice, reachedNew, 20ms, kHung); });
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
