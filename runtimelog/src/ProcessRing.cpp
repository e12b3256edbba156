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

void* gAllocation = nullptr;
void* gBlock = nullptr;
std::size_t gBlockSize = 0;

}  // namespace

bool AllocateProcessRing(std::size_t size) {
    void* allocation = std::malloc(size + kCacheLine);
    if (allocation == nullptr) {
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(allocation);
    const std::uintptr_t indices = (address + kIndexOffset + kCacheLine - 1) / kCacheLine * kCacheLine;
    gAllocation = allocation;
    gBlock = reinterpret_cast<void*>(indices - kIndexOffset);
    gBlockSize = size;
    // Every page is touched now rather than by the first writers that reach it.
    std::memset(gBlock, 0, size);
    return true;
}

bool FreeProcessRing() {
    std::free(gAllocation);
    gAllocation = nullptr;
    gBlock = nullptr;
    gBlockSize = 0;
    return true;
}

void* ProcessRingBlock() { return gBlock; }

}  // namespace PF::Utils::LOG
