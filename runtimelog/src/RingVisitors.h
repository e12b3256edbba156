// Which thread is inside which ring, and what it holds there. Writers and readers take no lock: each thread announces
// itself in a slot of its own before it touches a ring, so that the close can wait until no thread is left inside a
// block before it frees it, and a thread waiting for indices someone else claimed can tell whether anyone is left who
// will ever give them back.
#pragma once

#include <cstdint>

namespace PF::Utils::LOG {

struct VisitorSlot;

// The calling thread inside `ring` while the object lives. Entered() is false when `ring` is not the instance (it was
// closed or replaced): such a ring must not be touched.
class RingVisit {
public:
    explicit RingVisit(const void* ring);
    ~RingVisit();
    RingVisit(const RingVisit&) = delete;
    RingVisit& operator=(const RingVisit&) = delete;

    bool Entered() const { return m_entered; }

    // What the visiting thread holds: the write indices (from just before it claims them until it has published
    // its line) or the read indices.
    void Writing(bool holds) const;
    void Reading(bool holds) const;

    // Whether another thread inside the ring holds, or is about to claim, the write indices.
    bool WriterInside() const;
    // Whether another thread inside the ring holds, or is about to claim, the read indices.
    bool ReaderInside() const;

private:
    VisitorSlot* m_slot;
    bool m_borrowed;  // taken for this visit only, by a thread whose own slot was already given back at its exit
    bool m_entered;
};

// Waits until no thread is inside `ring`; the ring has already stopped being the instance.
void WaitUntilNoVisitors(const void* ring);

// Created before the first visit and kept for the library's lifetime.
void KeepVisitorRegistry();

}  // namespace PF::Utils::LOG
