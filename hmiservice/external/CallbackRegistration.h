#pragma once
// A caller's callback as the process holds it, and the calls of it that the bridges make on the library's threads.
//
// A registration counts its calls under way, so that the call that replaces it can wait for them: once the replacing
// call has returned, the replaced callback runs nowhere and is never called again. A thread that runs a caller's
// callback is marked as such for the time of the call; the interface refuses it the calls that would wait for what
// that thread holds, and a replacement made on it does not wait (it would wait for itself, or for a callback on another
// thread that waits for it).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "service/CallbackThread.h"
#include "service/LinkDelivery.h"

namespace Varnix::PF::External {

// The session service marks the threads that run a caller's callback, so that it never takes a link down on one.
using Service::CallbackScope;
using Service::InsideCallback;

// None outside a callback. Inside one: the result word of a call that is refused there, with an ERROR line naming
// the call (`operation`, as "SessionExternal::Subscribe").
std::optional<std::int64_t> RefusalInsideCallback(const char* operation);

template <class Callback>
class CallbackRegistration {
public:
    explicit CallbackRegistration(Callback callback) : m_callback(std::move(callback)) {}
    CallbackRegistration(const CallbackRegistration&) = delete;
    CallbackRegistration& operator=(const CallbackRegistration&) = delete;

    const Callback& Function() const { return m_callback; }

    // Returns once no call of the callback runs. Called when no holder hands it out any more, so none begins after.
    void WaitForCalls() {
        m_awaited.store(true);
        for (int running = m_running.load(); running != 0; running = m_running.load()) {
            m_running.wait(running);
        }
    }
    // Whether a thread that let the registration go has begun to wait for its calls: what tests watch to see that
    // the replacing call waits.
    bool Awaited() const { return m_awaited.load(); }
    // Destroys the caller's function object, on the calling thread, once WaitForCalls has returned: a call that ends
    // then still holds the registration, and the last holder would otherwise destroy it on a callback's thread after
    // the caller, told that its callback runs nowhere, may have unloaded the code that destroying it runs.
    void Release() { m_callback = nullptr; }

private:
    template <class>
    friend class CallbackCall;

    void Enter() { m_running.fetch_add(1); }
    void Leave() {
        if (m_running.fetch_sub(1) == 1) {
            m_running.notify_all();
        }
    }

    Callback m_callback;
    std::atomic<int> m_running{0};
    std::atomic<bool> m_awaited{false};
};

template <class Callback>
using RegistrationPtr = std::shared_ptr<CallbackRegistration<Callback>>;

template <class Callback>
RegistrationPtr<Callback> Register(Callback callback) {
    return std::make_shared<CallbackRegistration<Callback>>(std::move(callback));
}

// Lets go of a registration that no holder hands out any more: returns once its calls under way have returned, and
// the callback has been destroyed, unless the calling thread runs a callback itself. There the callback ends with the
// last of those calls.
template <class Callback>
void LetGo(RegistrationPtr<Callback> replaced) {
    if (replaced && !InsideCallback()) {
        replaced->WaitForCalls();
        replaced->Release();
    }
}

// One call of a registered callback, counted from its making to its end. Made under the holder's lock, so that a
// replacement that follows finds it counted.
template <class Callback>
class CallbackCall;

template <class... Args>
class CallbackCall<std::function<void(Args...)>> {
public:
    using Callback = std::function<void(Args...)>;

    CallbackCall() = default;
    explicit CallbackCall(RegistrationPtr<Callback> registration) : m_registration(std::move(registration)) {
        if (m_registration) {
            m_registration->Enter();
        }
    }
    ~CallbackCall() {
        if (m_registration) {
            m_registration->Leave();
        }
    }
    CallbackCall(CallbackCall&& other) noexcept : m_registration(std::move(other.m_registration)) {}
    CallbackCall& operator=(CallbackCall&&) = delete;
    CallbackCall(const CallbackCall&) = delete;
    CallbackCall& operator=(const CallbackCall&) = delete;

    // False when there is no callback to call.
    explicit operator bool() const { return m_registration && m_registration->Function(); }

    // Calls nothing on a thread that hands on a sample or notice of a link shut since (LinkDelivery), so that no call
    // begins once the session's loss is reported.
    void operator()(Args... args) const {
        if (!Service::LinkDelivery::Open()) {
            return;
        }
        const CallbackScope inside;
        m_registration->Function()(std::forward<Args>(args)...);
    }

private:
    RegistrationPtr<Callback> m_registration;
};

template <class Callback>
CallbackCall(RegistrationPtr<Callback>) -> CallbackCall<Callback>;

}  // namespace Varnix::PF::External
