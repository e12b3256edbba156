// The gate through which calls on the engine's threads reach a listener, until its owner closes it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace Varnix::dds {

// Hands the engine's calls of one entity (or of what one owner made) on to its listener until it is closed.
template <class Listener>
class ListenerGate {
public:
    explicit ListenerGate(Listener* listener) : m_listener(listener) {}
    ListenerGate(const ListenerGate&) = delete;
    ListenerGate& operator=(const ListenerGate&) = delete;

    // Runs call(listener) unless the gate is closed (or has no listener); false when it did not.
    template <class Call>
    bool Pass(Call&& call) {
        Listener* listener;
        {
            std::lock_guard lock(m_mutex);
            if (m_listener == nullptr) {
                return false;
            }
            listener = m_listener;
            ++m_passing;
        }
        const Passing passing(*this);
        call(*listener);
        return true;
    }

    // Lets no call pass from now on, and waits for those passing on other threads. True when the closing thread is
    // itself passing (it closes from within the listener).
    bool Close() {
        int own = 0;
        for (const Passing* passing = t_innermost; passing != nullptr; passing = passing->outer) {
            own += &passing->gate == this ? 1 : 0;
        }
        std::unique_lock lock(m_mutex);
        m_listener = nullptr;
        m_idle.wait(lock, [&] { return m_passing == own; });
        return own > 0;
    }

private:
    // A call passing on this thread, linked to the calls it runs within: a listener that closes its own gate must
    // not wait for itself.
    struct Passing {
        explicit Passing(ListenerGate& gate) : gate(gate), outer(t_innermost) { t_innermost = this; }
        ~Passing() {
            t_innermost = outer;
            std::lock_guard lock(gate.m_mutex);
            if (--gate.m_passing == 0) {
                gate.m_idle.notify_all();
            }
        }
        Passing(const Passing&) = delete;
        Passing& operator=(const Passing&) = delete;

        ListenerGate& gate;
        const Passing* const outer;
    };
    static thread_local const Passing* t_innermost;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    Listener* m_listener;
    int m_passing = 0;
};

template <class Listener>
thread_local const typename ListenerGate<Listener>::Passing* ListenerGate<Listener>::t_innermost = nullptr;

}  // namespace Varnix::dds
