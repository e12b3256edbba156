// Providers of the ring block: a heap block in process-local mode, a shared segment in shared mode.
#pragma once

#include <cstddef>

namespace PF::Utils::LOG {

// Process-local blocks. A block of `size` bytes for a new ring, placed for the ring's header, that does not hold the
// instance; null when none can be had. Its memory stays readable for as long as the library is loaded, also once
// another ring has replaced it: a statement that read the instance before may still read its header.
void* AcquireProcessRing(std::size_t size);
// Gives the memory of every process-local block back to the system but the pages of the headers; for a close, once no
// thread is inside any ring of this process.
void ReleaseProcessRings();

// Shared-segment provider. Each step reports success; no segment is held, so SharedRingBlock stays null.
bool CreateSharedRing();
bool OpenSharedRing(std::size_t size);
bool AttachSharedRing();
void* SharedRingBlock();
bool UnmapSharedRing();
bool CloseSharedRingHandle();
bool RemoveSharedRing();
// The three release steps in order.
bool ReleaseSharedRing();

}  // namespace PF::Utils::LOG
