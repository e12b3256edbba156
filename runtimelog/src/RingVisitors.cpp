#include "RingVisitors.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ForkHandlers.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

// One thread's announcement, on a cache line of its own: only its thread writes it.
struct alignas(64) VisitorSlot {
    std::atomic<const void*> ring{nullptr};
    std::atomic<bool> writing{false};
    std::atomic<bool> reading{false};
    bool taken = false;  // guarded by gRegistryMutex
};

namespace {

// Every slot ever handed out; a slot outlives its thread and goes to the next thread that needs one. Guarded by
// gRegistryMutex.
std::mutex gRegistryMutex;

std::deque<VisitorSlot>& Visitors() {
    static std::deque<VisitorSlot> slots;
    return slots;
}

VisitorSlot* Take() {
    std::lock_guard lock(gRegistryMutex);
    for (VisitorSlot& slot : Visitors()) {
        if (!slot.taken) {
            slot.taken = true;
            return &slot;
        }
    }
    VisitorSlot& slot = Visitors().emplace_back();
    slot.taken = true;
    return &slot;
}

void GiveBack(VisitorSlot* slot) {
    std::lock_guard lock(gRegistryMutex);
    slot->taken = false;
}

thread_local VisitorSlot* tSlot = nullptr;
thread_local bool tGaveBack = false;

// Gives the thread's slot back when the thread ends.
struct GiveBackAtExit {
    ~GiveBackAtExit() {
        GiveBack(tSlot);
        tSlot = nullptr;
        tGaveBack = true;
    }
};

// Runs `visit` on every slot, under the registry's lock.
template <typename Visit>
bool AnySlot(Visit visit) {
    std::lock_guard lock(gRegistryMutex);
    for (const VisitorSlot& slot : Visitors()) {
        if (visit(slot)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::mutex& VisitorRegistryMutex() { return gRegistryMutex; }

// In a child forked without exec only the forking thread goes on: the slots of the others are emptied and given back,
// as none of them will ever leave the ring it is in or give back what it claimed there.
void ForgetOtherThreadsVisits() {
    for (VisitorSlot& slot : Visitors()) {
        if (&slot != tSlot) {
            slot.ring.store(nullptr, std::memory_order_relaxed);
            slot.writing.store(false, std::memory_order_relaxed);
            slot.reading.store(false, std::memory_order_relaxed);
            slot.taken = false;
        }
    }
}

RingVisit::RingVisit(const void* ring) : m_slot(tSlot), m_borrowed(false) {
    if (m_slot == nullptr) {
        m_slot = Take();
        if (tGaveBack) {
            m_borrowed = true;
        } else {
            thread_local GiveBackAtExit giveBack;
            tSlot = m_slot;
        }
    }
    // Announce first, then look: a close that drops the instance meanwhile either sees this thread inside or is
    // seen here.
    m_slot->ring.store(ring, std::memory_order_seq_cst);
    m_entered = RingHead::instance.load(std::memory_order_seq_cst) == ring;
}

RingVisit::~RingVisit() {
    m_slot->ring.store(nullptr, std::memory_order_release);
    if (m_borrowed) {
        GiveBack(m_slot);
    }
}

// A claim is announced before the compare-and-swap that takes the indices, and withdrawn after they are given back:
// a thread that finds them taken and then no one announced knows that no one will give them back.
void RingVisit::Writing(bool holds) const {
    m_slot->writing.store(holds, holds ? std::memory_order_relaxed : std::memory_order_release);
}

void RingVisit::Reading(bool holds) const {
    m_slot->reading.store(holds, holds ? std::memory_order_relaxed : std::memory_order_release);
}

bool RingVisit::WriterInside() const {
    const void* ring = m_slot->ring.load(std::memory_order_relaxed);
    return AnySlot([&](const VisitorSlot& slot) {
        return &slot != m_slot && slot.ring.load(std::memory_order_acquire) == ring &&
               slot.writing.load(std::memory_order_acquire);
    });
}

bool RingVisit::ReaderInside() const {
    const void* ring = m_slot->ring.load(std::memory_order_relaxed);
    return AnySlot([&](const VisitorSlot& slot) {
        return &slot != m_slot && slot.ring.load(std::memory_order_acquire) == ring &&
               slot.reading.load(std::memory_order_acquire);
    });
}

void WaitUntilNoVisitors(const void* ring) {
    if (ring == nullptr) {
        return;
    }
    // Slots are never freed, so they can be watched without the lock, which threads inside may need meanwhile.
    std::vector<const VisitorSlot*> slots;
    AnySlot([&](const VisitorSlot& slot) {
        slots.push_back(&slot);
        return false;
    });
    for (const VisitorSlot* slot : slots) {
        while (slot->ring.load(std::memory_order_seq_cst) == ring) {
            std::this_thread::yield();
        }
    }
}

void KeepVisitorRegistry() { Visitors(); }

}  // namespace PF::Utils::LOG
