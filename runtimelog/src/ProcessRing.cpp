#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RingBlocks.h"

namespace PF::Utils::LOG {

namespace {

// The block is placed so that the header's index words, from offset 24, begin a cache line: the words every
// statement reads (active, level, mask, capacity) then share no line with the indices every writer changes.
constexpr std::uintptr_t kCacheLine = 64;
constexpr std::uintptr_t kIndexOffset = 24;

// A block: the allocation and the ring block placed in it.
struct Block {
    void* allocation = nullptr;
    void* ring = nullptr;
};

// The block in use, and the one a reconfiguration replaced, kept until its close has moved its lines out.
Block gCurrent;
Block gRetired;

void Free(Block& block) {
    std::free(block.allocation);
    block = Block{};
}

}  // namespace

bool AllocateProcessRing(std::size_t size) {
    void* allocation = std::malloc(size + kCacheLine);
    if (allocation == nullptr) {
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(allocation);
    const std::uintptr_t indices = (address + kIndexOffset + kCacheLine - 1) / kCacheLine * kCacheLine;
    Free(gRetired);
    gRetired = gCurrent;
    gCurrent = Block{allocation, reinterpret_cast<void*>(indices - kIndexOffset)};
    // Every page is touched now rather than by the first writers that reach it.
    std::memset(gCurrent.ring, 0, size);
    return true;
}

bool FreeProcessRing() {
    Free(gCurrent);
    Free(gRetired);
    return true;
}

bool FreeRetiredProcessRing() {
    Free(gRetired);
    return true;
}

void* ProcessRingBlock() { return gCurrent.ring; }

}  // namespace PF::Utils::LOG
