#include <cstdlib>

#include "RingBlocks.h"

namespace PF::Utils::LOG {

namespace {

void* gBlock = nullptr;
std::size_t gBlockSize = 0;

}  // namespace

bool AllocateProcessRing(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        return false;
    }
    gBlock = block;
    gBlockSize = size;
    return true;
}

bool FreeProcessRing() {
    std::free(gBlock);
    gBlock = nullptr;
    gBlockSize = 0;
    return true;
}

void* ProcessRingBlock() { return gBlock; }

}  // namespace PF::Utils::LOG
