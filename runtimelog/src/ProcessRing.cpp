#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "ForkHandlers.h"
#include "RingBlocks.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

namespace {

// A ring is placed so that the header's index words, from offset 24, begin a cache line: the words every statement
// reads (active, level, mask, capacity) then share no line with the indices every writer changes.
constexpr std::uintptr_t kCacheLine = 64;
constexpr std::uintptr_t kIndexOffset = 24;
constexpr std::uintptr_t kRingOffset = kCacheLine - kIndexOffset;

// The blocks the rings of this process live in. A statement reads the instance and then the active and level words of
// the ring it found (its gate) before it enters the ring, and a reconfiguration or a close may replace the instance in
// between: so a block, once mapped, is never given back while the library is loaded, and its first page, where the
// words are, never leaves it. Two are enough: the ring in use and the one a reconfiguration puts in its place; the one
// replaced is taken again by the next reconfiguration, its pages still in memory, so that no page of it is faulted in
// again (a fault waits for every fork under way, and a process that forks often would make each reconfiguration
// wait for many).
struct Block {
    char* mapping = nullptr;
    std::size_t length = 0;
    bool resident = false;  // its pages are in memory (a close gives them back but the first)

    void* Ring() const { return mapping + kRingOffset; }
};
Block gBlocks[2];

std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

bool Map(Block& block, std::size_t size) {
    const std::size_t page = PageSize();
    const std::size_t length = (kRingOffset + size + page - 1) / page * page;
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapping == MAP_FAILED) {
        return false;
    }
    // Taken whole: a child forked meanwhile has the block mapped, or none and a mapping of its parent's it never uses.
    std::lock_guard lock(LifecycleMutex());
    block.mapping = static_cast<char*>(mapping);
    block.length = length;
    block.resident = true;
    return true;
}

}  // namespace

void* AcquireProcessRing(std::size_t size) {
    const void* inUse = RingHead::GetInstance();
    for (Block& block : gBlocks) {
        if (block.mapping != nullptr && block.Ring() == inUse) {
            continue;
        }
        if (block.mapping == nullptr && !Map(block, size)) {
            return nullptr;
        }
        if (block.length < kRingOffset + size) {
            return nullptr;
        }
        if (!block.resident) {
            // Every page is touched now rather than by the first writers that reach it.
            std::memset(static_cast<char*>(block.Ring()) + kRingHeadSize, 0, size - kRingHeadSize);
            block.resident = true;
        }
        return block.Ring();
    }
    return nullptr;
}

void ReleaseProcessRings() {
    const std::size_t page = PageSize();
    for (Block& block : gBlocks) {
        if (block.mapping != nullptr && block.resident) {
            ::madvise(block.mapping + page, block.length - page, MADV_DONTNEED);
            block.resident = false;
        }
    }
}

}  // namespace PF::Utils::LOG
