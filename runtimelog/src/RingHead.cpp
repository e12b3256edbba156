#include "runtimelog/RingHead.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "RingControl.h"

namespace PF::Utils::LOG {

namespace {

std::atomic<bool> gProcessLocalMode{true};

// The records waiting in the ring (told apart while no read has left part of the ring behind), and what full-ring
// drops took since the archiver last asked. Guarded by the ring mutex.
struct DropCount {
    std::uint64_t recordsInRing = 0;
    bool recordsKnown = true;
    Dropped dropped;
};
DropCount gDrops;

std::uint32_t Exchange(std::uint32_t& word, std::uint32_t value) {
    return std::atomic_ref<std::uint32_t>(word).exchange(value);
}

bool CompareExchange(std::uint32_t& word, std::uint32_t expected, std::uint32_t desired) {
    return std::atomic_ref<std::uint32_t>(word).compare_exchange_strong(expected, desired);
}

}  // namespace

// Client modules read the header words at these offsets; a shared segment carries the same layout.
struct RingHeadLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(sizeof(RingHead) == kRingHeadSize);
    static_assert(offsetof(RingHead, m_active) == 8);
    static_assert(offsetof(RingHead, m_level) == 12);
    static_assert(offsetof(RingHead, m_mask) == 16);
    static_assert(offsetof(RingHead, m_capacity) == 20);
    static_assert(offsetof(RingHead, m_writeReserve) == 24);
    static_assert(offsetof(RingHead, m_writeCommit) == 28);
    static_assert(offsetof(RingHead, m_readReserve) == 32);
    static_assert(offsetof(RingHead, m_readCommit) == 36);
    static_assert(offsetof(RingHead, m_componentMask) == 40);
#pragma GCC diagnostic pop
};

std::atomic<RingHead*> RingHead::instance{nullptr};
volatile char* volatile RingHead::sRing = nullptr;

std::mutex& RingMutex() {
    static std::mutex mutex;
    return mutex;
}

Dropped TakeDropped() {
    std::lock_guard lock(RingMutex());
    const Dropped taken = gDrops.dropped;
    gDrops.dropped = Dropped{};
    return taken;
}

bool IsUPEnvironment() { return gProcessLocalMode.load(std::memory_order_relaxed); }

void SetUPEnvironment(bool processLocal) { gProcessLocalMode.store(processLocal, std::memory_order_relaxed); }

RingHead::~RingHead() {
    RingHead* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

int RingHead::Init(void* block, int size, std::atomic<RingHead*>& header) {
    if (block == nullptr || size < static_cast<int>(kRingHeadSize)) {
        return 0;
    }
    auto* head = new (block) RingHead();
    head->m_capacity = static_cast<std::uint32_t>(size) - kRingHeadSize;
    head->m_mask = head->m_capacity - 1;
    head->m_componentMask = ~std::uint64_t{0};
    sRing = static_cast<char*>(block) + kRingHeadSize;
    gDrops = DropCount{};
    header.store(head, std::memory_order_release);
    return 1;
}

unsigned long long RingHead::ComponentMaskWord() const {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(m_componentMask)).load(std::memory_order_relaxed);
}

bool RingHead::SetActive(unsigned int value) {
    Exchange(m_active, value);
    return true;
}

bool RingHead::SetLevel(unsigned int value) {
    Exchange(m_level, value);
    return true;
}

bool RingHead::SetComponentMask(unsigned long long value) {
    std::atomic_ref<std::uint64_t>(m_componentMask).exchange(value);
    return true;
}

unsigned int RingHead::Count() const { return Load(m_writeCommit) - Load(m_readReserve); }

bool RingHead::CheckValid() const {
    const unsigned int active = Load(m_active);
    return (active == 0 || active == 1) && Load(m_level) <= kLevelRecord && Load(m_mask) == Load(m_capacity) - 1 &&
           Load(m_writeReserve) == Load(m_writeCommit) && Load(m_readReserve) == Load(m_readCommit);
}

int RingHead::Enqueue(const void* data, unsigned int len) {
    if (len == 0) {
        return 0;
    }
    // A writer may hold a header that a close has dropped and freed meanwhile: only the current instance,
    // checked under the lock that the close holds while it frees the block, is touched.
    std::lock_guard lock(RingMutex());
    if (this != instance.load(std::memory_order_relaxed) || len > Mask()) {
        return 0;
    }
    if (!IsUPEnvironment()) {
        return static_cast<int>(len);
    }
    EnqueueImp(data, len);
    // The archiver drains on demand long before the ring is full; its period is only the longest wait.
    if (Count() > (Capacity() >> 1)) {
        WakeArchiver();
    }
    return static_cast<int>(len);
}

void RingHead::EnqueueImp(const void* data, unsigned int len) {
    const std::uint32_t mask = Mask();
    const std::uint32_t capacity = Capacity();
    if (!CheckValid() || len > mask || len > capacity || capacity != mask + 1) {
        return;
    }
    char* ring = const_cast<char*>(sRing);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::uint32_t start = Load(m_writeReserve);
        const std::uint32_t end = start + len;
        std::uint32_t free = Load(m_readCommit) + mask - start;
        if (len > free) {
            gDrops.dropped.bytes += Count();
            gDrops.dropped.records += gDrops.recordsInRing;
            gDrops.dropped.recordsKnown = gDrops.dropped.recordsKnown && gDrops.recordsKnown;
            gDrops.recordsInRing = 0;
            gDrops.recordsKnown = true;
            Empty();
            free = Load(m_readCommit) + mask - Load(m_writeReserve);
            if (len > free) {
                return;
            }
            continue;
        }
        if (free > mask) {
            return;
        }
        if (!CompareExchange(m_writeReserve, start, end)) {
            continue;
        }
        const std::uint32_t offset = start & mask;
        const std::uint32_t first = std::min(capacity - offset, len);
        std::memcpy(ring + offset, data, first);
        std::memcpy(ring, static_cast<const char*>(data) + first, len - first);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (Load(m_writeCommit) == start) {
            Exchange(m_writeCommit, end);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            ++gDrops.recordsInRing;
        }
        return;
    }
}

int RingHead::Dequeue(void* dst, unsigned int room) {
    std::lock_guard lock(RingMutex());
    // In shared mode the ring belongs to another process's reader: nothing is copied, and nothing is reported.
    if (this != instance.load(std::memory_order_relaxed) || !IsUPEnvironment()) {
        return 0;
    }
    return DequeueImp(dst, room);
}

int RingHead::DequeueImp(void* dst, unsigned int room) {
    const std::uint32_t capacity = Capacity();
    const std::uint32_t mask = Mask();
    if (!CheckValid() || capacity != mask + 1) {
        return 0;
    }
    const char* ring = const_cast<const char*>(sRing);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint32_t count = Count();
        if (count == 0 || count > capacity) {
            return 0;
        }
        if (count > room) {
            // What stays behind may begin inside a record: until the ring is empty, drops are told in bytes.
            gDrops.recordsKnown = false;
            count = room;
        }
        if (count == 0) {
            return 0;
        }
        const std::uint32_t start = Load(m_readReserve);
        if (!CompareExchange(m_readReserve, start, start + count)) {
            continue;
        }
        const std::uint32_t offset = start & mask;
        const std::uint32_t first = std::min(capacity - offset, count);
        std::memcpy(dst, ring + offset, first);
        std::memcpy(static_cast<char*>(dst) + first, ring, count - first);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (Load(m_readCommit) == start) {
            Exchange(m_readCommit, start + count);
        }
        if (Count() == 0) {
            gDrops.recordsInRing = 0;
            gDrops.recordsKnown = true;
        }
        return static_cast<int>(count);
    }
    return 0;
}

int RingHead::Empty() {
    Exchange(m_readReserve, Load(m_writeReserve));
    Exchange(m_readCommit, Load(m_writeCommit));
    return 0;
}

}  // namespace PF::Utils::LOG
