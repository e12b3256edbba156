// The log ring: a byte ring whose 48-byte header doubles as the process-wide logging switch.
// Every module that logs reads the header's active and level words in place before it builds a line.
#pragma once

#include <atomic>
#include <cstdint>

namespace PF::Utils::LOG {

class RingVisit;
struct NapSpot;
enum class DropCause;

// Statement levels; a header level of n records statements at levels n and above.
inline constexpr unsigned int kLevelTrace = 0;
inline constexpr unsigned int kLevelDebug = 1;
inline constexpr unsigned int kLevelInfo = 2;
inline constexpr unsigned int kLevelWarn = 3;
inline constexpr unsigned int kLevelError = 4;
inline constexpr unsigned int kLevelFatal = 5;
inline constexpr unsigned int kLevelRecord = 6;

// Size of the ring block the library sets up: the header plus an 8 MiB data area.
inline constexpr unsigned int kRingHeadSize = 48;
inline constexpr unsigned int kRingBlockSize = 0x800030;

// True in process-local mode (the ring is a heap block of this process and lines are recorded),
// false in shared mode (no byte is enqueued or dequeued by this library).
bool IsUPEnvironment();

// Counts a finished line that found the log closed after the statement's gate: the archiver's next drop line tells it.
void CountUnstoredLine(const void* line, unsigned int len);

class RingHead {
public:
    virtual ~RingHead();

    // Places a header at the start of a block of `size` bytes and makes it the instance.
    // Returns 0 (and changes nothing) when the block cannot hold a header, 1 otherwise.
    static int Init(void* block, int size, std::atomic<RingHead*>& header);
    // The same, with the active and level words given: a statement whose gate read the ring that was in the block
    // before, and still reads its words, finds them go from the old values to these, with none between.
    static int Init(void* block, int size, unsigned int active, unsigned int level, std::atomic<RingHead*>& header);
    static RingHead* GetInstance() { return instance.load(std::memory_order_acquire); }

    // Copies one line into the ring, or into the one that replaced it since the caller read it; 0 when refused,
    // otherwise len.
    int Enqueue(const void* data, unsigned int len);
    // Moves at most `room` waiting bytes into dst; the number of bytes copied.
    int Dequeue(void* dst, unsigned int room);
    unsigned int Count() const;

    bool SetActive(unsigned int value);
    bool SetLevel(unsigned int value);
    bool SetComponentMask(unsigned long long value);

    // The header words, read in place with relaxed atomic loads.
    unsigned int ActiveWord() const { return Load(m_active); }
    unsigned int LevelWord() const { return Load(m_level); }
    unsigned long long ComponentMaskWord() const;
    unsigned int Capacity() const { return Load(m_capacity); }
    unsigned int Mask() const { return Load(m_mask); }

    // The gate every log statement passes before it builds any text.
    bool Records(unsigned int level) const { return ActiveWord() == 1 && LevelWord() <= level; }

    static std::atomic<RingHead*> instance;
    static volatile char* volatile sRing;

private:
    friend struct RingHeadLayout;
    friend struct ClosedRing;

    RingHead() = default;
    RingHead(const RingHead&) = delete;
    RingHead& operator=(const RingHead&) = delete;

    static unsigned int Load(const std::uint32_t& word) {
        return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load(std::memory_order_relaxed);
    }

    // Enqueue inside the ring, once the calling thread is announced there.
    int EnqueueInside(const RingVisit& visit, const void* data, unsigned int len);
    // Writes one line; gives the bytes waiting behind it as its reservation saw them, 0 when nothing was written.
    unsigned int EnqueueImp(const RingVisit& visit, const void* data, unsigned int len);
    int DequeueImp(const RingVisit& visit, void* dst, unsigned int room);
    // Claims len bytes for the calling writer once no other writer is copying, dropping the unread bytes when the
    // ring is full; false when it gave up.
    bool Reserve(const RingVisit& visit, const void* data, unsigned int len, std::uint32_t& start, std::uint32_t& free);
    // Drops every unread byte, counted for the drop line of `cause`, unless len bytes fit by now; while a read is under
    // way it waits for the read to end instead. False when the ring is stale.
    bool Empty(const RingVisit& visit, unsigned int len, DropCause cause);
    // Publishes the calling writer's line, which ends at `end`.
    void Publish(const RingVisit& visit, std::uint32_t end);
    bool CheckValid() const;
    char* Data() const;
    std::atomic_ref<std::uint32_t> Word(std::uint32_t& word) const;
    std::atomic_ref<std::uint64_t> WriteIndices() const;
    std::atomic_ref<std::uint64_t> ReadIndices() const;
    // Where writers nap while another writer holds the write indices, and while a read holds the read indices.
    NapSpot WriteSpot() const;
    NapSpot ReadSpot() const;

    // Every word is stored as an atomic, also by Init (the construction sets none): a statement may read the words of a
    // block while Init places a new ring in it.
    std::uint32_t m_active;
    std::uint32_t m_level;
    std::uint32_t m_mask;
    std::uint32_t m_capacity;
    // The write reserve (offset 24) and the write commit (offset 28) as one word, and the read reserve (offset 32)
    // and the read commit (offset 36): a writer, a reader and a drop of the unread bytes claim both halves at once.
    std::uint64_t m_writeIndices;
    std::uint64_t m_readIndices;
    std::uint64_t m_componentMask;
};

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
// In the library's test build, tests hold a statement between its read of the instance and its read of the ring's
// words: while set, the hook is called there.
void SetGateHook(void (*hook)());
void AtLogGate();
#else
inline void AtLogGate() {}
#endif

// The statement gate: true when a statement at `level` is to be built and recorded. The ring it reads may stop being
// the instance meanwhile: its memory stays readable (its header is never given back while the library is loaded).
inline bool LogGate(unsigned int level) {
    const RingHead* head = RingHead::GetInstance();
    AtLogGate();
    return head != nullptr && head->Records(level);
}

}  // namespace PF::Utils::LOG
