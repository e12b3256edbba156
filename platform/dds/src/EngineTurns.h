// The turns of the engine's calls on one participant. Included only by the layer's sources.
//
// Fast DDS 2.9 does not keep all the calls on one participant apart from each other: unregister_type walks the reader
// tables of the participant's subscribers without their lock, while a reader made or deleted on another thread changes
// them (a type unregistered beside a reader's retirement killed the process). So every call that makes or deletes
// something of a participant (its readers, subscribers, writers, publishers, topics and types, their retirement, the
// participant itself) takes its turn here, whatever thread makes it. Taking samples and setting a reader's listener
// are not among them: the engine keeps those apart with the reader's own lock, and a deletion waits for them.
//
// The engine may hold a call up for as long as a peer stops reading (its TCP send blocks once the socket's buffers are
// full), and the turn with it. The participant's own threads (its retirement thread, which also makes its readers and
// writers and deletes its writers, and its teardown) wait for their turn for as long as it takes. A caller's thread,
// which keeps a bound, waits only until its deadline (for its own turn, or for the retirement thread's work), and not
// at all while the engine is known to hold the turn up: once a wait for it has run out, until the call that holds it
// ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Varnix::dds::fast {

class EngineTurns {
public:
    // A turn held until it ends; one that could not be had by its deadline holds nothing (false).
    class Turn {
    public:
        explicit Turn(EngineTurns& turns) : m_turns(&turns) { turns.Take(); }
        Turn(EngineTurns& turns, std::chrono::steady_clock::time_point deadline)
            : m_turns(turns.TakeBy(deadline) ? &turns : nullptr) {}
        ~Turn() {
            if (m_turns != nullptr) {
                m_turns->LetGo();
            }
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        explicit operator bool() const { return m_turns != nullptr; }

    private:
        EngineTurns* const m_turns;
    };

    // Notes that a wait for the engine's call under way ran out: callers' waits return at once until that call ends.
    void MarkHeldUp();
    // Whether a wait for the engine's call under way ran out.
    bool HeldUp();

private:
    void Take();
    bool TakeBy(std::chrono::steady_clock::time_point deadline);
    void LetGo();

    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_taken = false;
    bool m_heldUp = false;
};

}  // namespace Varnix::dds::fast
