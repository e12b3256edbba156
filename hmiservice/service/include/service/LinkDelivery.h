#pragma once
// The way the samples and notices of one link of a session take from the DDS client's readers to the caller's
// callbacks.

#include <atomic>

#include "zvdds/ListenerGate.h"

namespace Varnix::PF::Service {

// Hands a link's samples and notices on to the callbacks its subscriptions registered, until the link goes. Closing it
// lets nothing pass any more and waits for what passes on other threads. Shutting it waits for nothing: no call of a
// caller's callback begins for the link from then on, for a sample already on its way neither, while the calls that
// have begun go on. That costs a sample no lock: the thread that hands one on is marked with the link, and asks Open
// right before it calls a caller's callback.
class LinkDelivery {
public:
    LinkDelivery() : m_gate(this) {}
    LinkDelivery(const LinkDelivery&) = delete;
    LinkDelivery& operator=(const LinkDelivery&) = delete;

    // Runs `call` unless the delivery is closed, with the calling thread marked as handing on this link's sample.
    template <class Call>
    void Pass(Call&& call) {
        m_gate.Pass([&](LinkDelivery&) {
            const Handing handing(m_open);
            call();
        });
    }

    // From now on no call of a caller's callback begins for the link; those under way go on.
    void Shut() { m_open.store(false); }
    // Shuts the delivery, lets nothing pass any more and waits for what passes on other threads.
    void Close() {
        Shut();
        m_gate.Close();
    }

    // Whether a caller's callback may begin on the calling thread: false while it hands on a sample or notice of a
    // link whose delivery has been shut.
    static bool Open();

private:
    // Marks the calling thread as handing on a sample of the link whose flag is `open`, for its lifetime.
    class Handing {
    public:
        explicit Handing(const std::atomic<bool>& open);
        ~Handing();
        Handing(const Handing&) = delete;
        Handing& operator=(const Handing&) = delete;

    private:
        const std::atomic<bool>* const m_outer;
    };

    Varnix::dds::ListenerGate<LinkDelivery> m_gate;
    std::atomic<bool> m_open{true};
};

}  // namespace Varnix::PF::Service
