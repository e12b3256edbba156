// The shared-segment provider. Shared mode leaves logging to another process that owns the segment; this
// library never holds one, so every step succeeds without a block.
#include "RingBlocks.h"

namespace PF::Utils::LOG {

bool CreateSharedRing() { return true; }

bool OpenSharedRing(std::size_t) { return true; }

bool AttachSharedRing() { return true; }

void* SharedRingBlock() { return nullptr; }

bool UnmapSharedRing() { return true; }

bool CloseSharedRingHandle() { return true; }

bool RemoveSharedRing() { return true; }

bool ReleaseSharedRing() {
    const bool unmapped = UnmapSharedRing();
    const bool closed = CloseSharedRingHandle();
    const bool removed = RemoveSharedRing();
    return unmapped && closed && removed;
}

}  // namespace PF::Utils::LOG
