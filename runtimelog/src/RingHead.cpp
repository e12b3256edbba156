#include "runtimelog/RingHead.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <thread>

#include "ForkHandlers.h"
#include "RingControl.h"
#include "RingVisitors.h"
#include "RingWait.h"

namespace PF::Utils::LOG {

namespace {

// How the process logs. A child forked without exec from a process-local one logs on as one, once its first statement
// has started a worker of the child's own (ResumeInForkedChild): the other statements meanwhile leave their lines in
// the ring for it.
enum class Mode : unsigned char { Shared, ProcessLocal, ForkedChild, Resuming };
std::atomic<Mode> gMode{Mode::ProcessLocal};

// A ring holding a reservation that no thread of the process will ever publish: refused until set up again.
std::atomic<const RingHead*> gStaleRing{nullptr};

// Whether the unread bytes begin at the start of a line: false after a read that left part of the ring behind,
// until a read or a drop reaches the last published byte. Only the holder of the read indices changes it, and the
// set-up of a new ring, which may come while the ring it replaces is still read.
std::atomic<bool> gUnreadStartsALine{true};

// Writers napping until another writer's line is published, and until a read under way ends.
std::atomic<bool> gWriteNapping{false};
std::atomic<bool> gReadNapping{false};

constexpr std::uint32_t kCacheLineBytes = 64;
constexpr std::uint32_t kPrefetchedBytes = 256;
// Drops a writer may make, or wait for, before it gives its own line up.
constexpr int kRoomRounds = 8;

// The commit half of a pair of indices, the word that threads waiting for the pair nap on.
const std::uint32_t* CommitHalf(const std::uint64_t& indices) {
    return reinterpret_cast<const std::uint32_t*>(&indices) + 1;
}

constexpr std::uint32_t ReserveOf(std::uint64_t indices) { return static_cast<std::uint32_t>(indices); }
constexpr std::uint32_t CommitOf(std::uint64_t indices) { return static_cast<std::uint32_t>(indices >> 32); }
// Both halves of the read indices, and of the write indices: the reserve in the low word, the commit in the high.
constexpr std::uint64_t IndicesOf(std::uint32_t reserve, std::uint32_t commit) {
    return reserve | std::uint64_t{commit} << 32;
}

// Whether the claim the indices show will never be given back: nobody who could hold it is inside the ring, and the
// indices did not move meanwhile (a thread announces itself before it claims them and gives them back before it
// withdraws).
template <typename AnyoneInside>
bool Abandoned(const std::atomic_ref<std::uint64_t>& indices, AnyoneInside anyoneInside) {
    const std::uint64_t before = indices.load(std::memory_order_acquire);
    return ReserveOf(before) != CommitOf(before) && !anyoneInside() &&
           indices.load(std::memory_order_acquire) == before;
}

// The first statement of a child forked without exec starts the child's worker (or a later one, where another thread's
// reconfiguration or close was under way); the others go on at once.
void ResumeAfterFork(Mode seen) {
    if (seen == Mode::ForkedChild && gMode.compare_exchange_strong(seen, Mode::Resuming)) {
        const bool resumed = ResumeInForkedChild();
        Mode resuming = Mode::Resuming;
        gMode.compare_exchange_strong(resuming, resumed ? Mode::ProcessLocal : Mode::ForkedChild);
    }
}

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
std::atomic<void (*)()> gGateHook{nullptr};
#endif

}  // namespace

// What the ring held at the fork is the
// parent's to write, so the child's ring starts empty (its words kept), and no claim of a thread the child does not
// have holds its writers up.
void ForgetParentsRing() {
    if (gMode.load() == Mode::Shared) {
        return;
    }
    gMode.store(Mode::ForkedChild);
    gStaleRing.store(nullptr);
    gWriteNapping.store(false);
    gReadNapping.store(false);
    if (RingHead* ring = RingHead::GetInstance()) {
        const unsigned long long mask = ring->ComponentMaskWord();
        RingHead::Init(ring, static_cast<int>(ring->Capacity() + kRingHeadSize), ring->ActiveWord(), ring->LevelWord(),
                       RingHead::instance);
        ring->SetComponentMask(mask);
    }
}

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
void SetGateHook(void (*hook)()) { gGateHook.store(hook); }

void AtLogGate() {
    if (const auto hook = gGateHook.load(std::memory_order_relaxed)) {
        hook();
    }
}
#endif

// Client modules read the header words at these offsets; a shared segment carries the same layout.
struct RingHeadLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(sizeof(RingHead) == kRingHeadSize);
    static_assert(offsetof(RingHead, m_active) == 8);
    static_assert(offsetof(RingHead, m_level) == 12);
    static_assert(offsetof(RingHead, m_mask) == 16);
    static_assert(offsetof(RingHead, m_capacity) == 20);
    // The write reserve at 24, the write commit at 28, the read reserve at 32, the read commit at 36.
    static_assert(offsetof(RingHead, m_writeIndices) == 24 && offsetof(RingHead, m_readIndices) == 32);
    static_assert(std::endian::native == std::endian::little);
    static_assert(offsetof(RingHead, m_componentMask) == 40);
#pragma GCC diagnostic pop
};

std::atomic<RingHead*> RingHead::instance{nullptr};
volatile char* volatile RingHead::sRing = nullptr;

bool IsUPEnvironment() { return gMode.load(std::memory_order_relaxed) != Mode::Shared; }

void SetUPEnvironment(bool processLocal) {
    gMode.store(processLocal ? Mode::ProcessLocal : Mode::Shared, std::memory_order_relaxed);
}

RingHead::~RingHead() {
    RingHead* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

int RingHead::Init(void* block, int size, std::atomic<RingHead*>& header) { return Init(block, size, 0, 0, header); }

int RingHead::Init(void* block, int size, unsigned int active, unsigned int level, std::atomic<RingHead*>& header) {
    if (block == nullptr || size < static_cast<int>(kRingHeadSize)) {
        return 0;
    }
    // The block may be one whose ring a statement read just before another replaced it, and whose words it may read
    // still: each word is stored as an atomic, never written over as plain memory (the construction sets none).
    auto* head = new (block) RingHead;
    const auto capacity = static_cast<std::uint32_t>(size) - kRingHeadSize;
    head->Word(head->m_active).store(active, std::memory_order_relaxed);
    head->Word(head->m_level).store(level, std::memory_order_relaxed);
    head->Word(head->m_capacity).store(capacity, std::memory_order_relaxed);
    head->Word(head->m_mask).store(capacity - 1, std::memory_order_relaxed);
    head->WriteIndices().store(0, std::memory_order_relaxed);
    head->ReadIndices().store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint64_t>(head->m_componentMask).store(~std::uint64_t{0}, std::memory_order_relaxed);
    sRing = static_cast<char*>(block) + kRingHeadSize;
    gUnreadStartsALine.store(true, std::memory_order_relaxed);
    const RingHead* stale = head;
    gStaleRing.compare_exchange_strong(stale, nullptr);
    header.store(head, std::memory_order_release);
    return 1;
}

unsigned long long RingHead::ComponentMaskWord() const {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(m_componentMask)).load(std::memory_order_relaxed);
}

bool RingHead::SetActive(unsigned int value) {
    Word(m_active).exchange(value);
    return true;
}

bool RingHead::SetLevel(unsigned int value) {
    Word(m_level).exchange(value);
    return true;
}

bool RingHead::SetComponentMask(unsigned long long value) {
    std::atomic_ref<std::uint64_t>(m_componentMask).exchange(value);
    return true;
}

std::atomic_ref<std::uint32_t> RingHead::Word(std::uint32_t& word) const {
    return std::atomic_ref<std::uint32_t>(word);
}

std::atomic_ref<std::uint64_t> RingHead::WriteIndices() const {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(m_writeIndices));
}

std::atomic_ref<std::uint64_t> RingHead::ReadIndices() const {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(m_readIndices));
}

NapSpot RingHead::WriteSpot() const { return NapSpot{CommitHalf(m_writeIndices), gWriteNapping}; }

NapSpot RingHead::ReadSpot() const { return NapSpot{CommitHalf(m_readIndices), gReadNapping}; }

char* RingHead::Data() const { return reinterpret_cast<char*>(const_cast<RingHead*>(this)) + kRingHeadSize; }

unsigned int RingHead::Count() const {
    return CommitOf(WriteIndices().load(std::memory_order_relaxed)) -
           ReserveOf(ReadIndices().load(std::memory_order_relaxed));
}

bool RingHead::CheckValid() const {
    const unsigned int active = Load(m_active);
    return (active == 0 || active == 1) && Load(m_level) <= kLevelRecord && Load(m_mask) == Load(m_capacity) - 1 &&
           gStaleRing.load(std::memory_order_relaxed) != this;
}

int RingHead::Enqueue(const void* data, unsigned int len) {
    if (len == 0) {
        return 0;
    }
    // A writer may hold a header that a close has dropped and freed meanwhile: the ring is touched only once this
    // thread is announced inside it and it is still the instance, and the close waits for announced threads. A ring a
    // reconfiguration replaced meanwhile hands the line on to the ring that replaced it (each round follows another
    // replacement); a line that finds the log closed is counted.
    for (RingHead* ring = this; ring != nullptr; ring = GetInstance()) {
        const RingVisit visit(ring);
        if (visit.Entered()) {
            return ring->EnqueueInside(visit, data, len);
        }
    }
    CountUnstoredLine(data, len);
    return 0;
}

int RingHead::EnqueueInside(const RingVisit& visit, const void* data, unsigned int len) {
    if (len > Mask()) {
        return 0;
    }
    if (const Mode mode = gMode.load(std::memory_order_relaxed); mode != Mode::ProcessLocal) {
        if (mode == Mode::Shared) {
            return static_cast<int>(len);
        }
        ResumeAfterFork(mode);
    }
    // The archiver drains on demand long before the ring is full; its period is only the longest wait.
    if (EnqueueImp(visit, data, len) > (Capacity() >> 1)) {
        WakeArchiver();
    }
    return static_cast<int>(len);
}

unsigned int RingHead::EnqueueImp(const RingVisit& visit, const void* data, unsigned int len) {
    const std::uint32_t mask = Mask();
    const std::uint32_t capacity = Capacity();
    if (!CheckValid() || len > mask || len > capacity || capacity != mask + 1) {
        return 0;
    }
    std::uint32_t start = 0;
    std::uint32_t free = 0;
    if (!Reserve(visit, data, len, start, free)) {
        return 0;
    }
    const std::uint32_t offset = start & mask;
    const std::uint32_t first = std::min(capacity - offset, len);
    std::memcpy(Data() + offset, data, first);
    std::memcpy(Data(), static_cast<const char*>(data) + first, len - first);
    Publish(visit, start + len);
    return mask - free + len;
}

bool RingHead::Reserve(const RingVisit& visit, const void* data, unsigned int len, std::uint32_t& start,
                       std::uint32_t& free) {
    const std::uint32_t mask = Mask();
    const std::atomic_ref<std::uint64_t> indices = WriteIndices();
    const std::atomic_ref<std::uint64_t> read = ReadIndices();
    for (int rounds = 0; rounds < kRoomRounds;) {
        // The read commit first: the write indices read after it are never behind it.
        const std::uint32_t readCommit = CommitOf(read.load(std::memory_order_acquire));
        std::uint64_t write = indices.load(std::memory_order_acquire);
        if (ReserveOf(write) != CommitOf(write)) {
            // Another writer is copying its line: the next reservation begins where it publishes.
            if (!WaitUntil(
                    WriteSpot(),
                    [&](std::uint32_t& seen) {
                        write = indices.load(std::memory_order_acquire);
                        seen = CommitOf(write);
                        return ReserveOf(write) == CommitOf(write);
                    },
                    [&] { return Abandoned(indices, [&] { return visit.WriterInside(); }); })) {
                gStaleRing.store(this);
                return false;
            }
            continue;
        }
        start = CommitOf(write);
        free = readCommit + mask - start;
        if (free > mask) {
            // Reads and drops moved on while the write indices were read, or the header is inconsistent.
            if (CommitOf(read.load(std::memory_order_acquire)) != readCommit) {
                continue;
            }
            return false;
        }
        if (len > free) {
            ++rounds;
            if (!Empty(visit, len, DropCause::Ring)) {
                return false;
            }
            continue;
        }
        // The line's first cache lines are fetched before the claim, so that the claim is held for less time.
        for (std::uint32_t at = 0; at < len && at < kPrefetchedBytes; at += kCacheLineBytes) {
            __builtin_prefetch(Data() + ((start + at) & mask), 1);
        }
        visit.Writing(true);
        if (indices.compare_exchange_weak(write, IndicesOf(start + len, start), std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
            return true;
        }
        visit.Writing(false);
    }
    // Other writers took every byte made free: this line is the one dropped.
    AddDropped(std::string_view(static_cast<const char*>(data), len), {}, true, DropCause::Ring);
    return false;
}

bool RingHead::Empty(const RingVisit& visit, unsigned int len, DropCause cause) {
    const std::atomic_ref<std::uint64_t> indices = ReadIndices();
    std::uint64_t read = indices.load(std::memory_order_acquire);
    if (ReserveOf(read) != CommitOf(read)) {
        // A read or another drop is under way and makes room when it ends.
        const bool ended = WaitUntil(
            ReadSpot(),
            [&](std::uint32_t& seen) {
                read = indices.load(std::memory_order_acquire);
                seen = CommitOf(read);
                return ReserveOf(read) == CommitOf(read);
            },
            [&] { return Abandoned(indices, [&] { return visit.ReaderInside(); }); });
        if (!ended) {
            gStaleRing.store(this);
        }
        return ended;
    }
    const std::uint32_t from = CommitOf(read);
    const std::uint64_t write = WriteIndices().load(std::memory_order_acquire);
    if (len <= from + Mask() - ReserveOf(write)) {
        return true;  // a read made room meanwhile
    }
    const std::uint32_t to = CommitOf(write);
    if (to == from) {
        std::this_thread::yield();  // nothing published to drop: a writer still copying holds the room
        return true;
    }
    // Claimed like a read, so that no writer reuses the bytes while they are counted.
    visit.Reading(true);
    if (!indices.compare_exchange_strong(read, IndicesOf(to, from), std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
        visit.Reading(false);
        return true;
    }
    const std::uint32_t offset = from & Mask();
    const std::uint32_t first = std::min(Capacity() - offset, to - from);
    AddDropped(std::string_view(Data() + offset, first), std::string_view(Data(), to - from - first),
               gUnreadStartsALine.load(std::memory_order_relaxed), cause);
    gUnreadStartsALine.store(true, std::memory_order_relaxed);
    indices.store(IndicesOf(to, to), std::memory_order_seq_cst);
    visit.Reading(false);
    WakeNappers(ReadSpot());
    return true;
}

void RingHead::Publish(const RingVisit& visit, std::uint32_t end) {
    WriteIndices().store(IndicesOf(end, end), std::memory_order_seq_cst);
    visit.Writing(false);
    WakeNappers(WriteSpot());
}

int RingHead::Dequeue(void* dst, unsigned int room) {
    const RingVisit visit(this);
    if (!visit.Entered()) {
        return 0;
    }
    // In shared mode the ring belongs to another process's reader: nothing is copied, and the whole room is reported.
    if (!IsUPEnvironment()) {
        return static_cast<int>(std::min<unsigned int>(room, std::numeric_limits<int>::max()));
    }
    return DequeueImp(visit, dst, room);
}

int RingHead::DequeueImp(const RingVisit& visit, void* dst, unsigned int room) {
    const std::uint32_t capacity = Capacity();
    const std::uint32_t mask = Mask();
    if (!CheckValid() || capacity != mask + 1) {
        return 0;
    }
    const std::atomic_ref<std::uint64_t> indices = ReadIndices();
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint64_t read = indices.load(std::memory_order_acquire);
        const std::uint32_t start = ReserveOf(read);
        if (start != CommitOf(read)) {
            if (attempt == 1 && Abandoned(indices, [&] { return visit.ReaderInside(); })) {
                gStaleRing.store(this);
            }
            continue;
        }
        std::uint32_t count = CommitOf(WriteIndices().load(std::memory_order_acquire)) - start;
        if (count == 0 || count > capacity) {
            return 0;
        }
        const bool partial = count > room;
        count = partial ? room : count;
        if (count == 0) {
            return 0;
        }
        visit.Reading(true);
        if (!indices.compare_exchange_strong(read, IndicesOf(start + count, start), std::memory_order_acq_rel,
                                             std::memory_order_relaxed)) {
            visit.Reading(false);
            continue;
        }
        const std::uint32_t offset = start & mask;
        const std::uint32_t first = std::min(capacity - offset, count);
        std::memcpy(dst, Data() + offset, first);
        std::memcpy(static_cast<char*>(dst) + first, Data(), count - first);
        // What stays behind after a partial read may begin inside a line.
        gUnreadStartsALine.store(!partial, std::memory_order_relaxed);
        indices.store(IndicesOf(start + count, start + count), std::memory_order_seq_cst);
        visit.Reading(false);
        WakeNappers(ReadSpot());
        return static_cast<int>(count);
    }
    return 0;
}

}  // namespace PF::Utils::LOG
