// Providers of the ring block: a heap block in process-local mode, a shared segment in shared mode.
#pragma once

#include <cstddef>

namespace PF::Utils::LOG {

// Process-local block. A new block keeps the one it replaces until FreeRetiredProcessRing (or FreeProcessRing, which
// frees both).
bool AllocateProcessRing(std::size_t size);
bool FreeProcessRing();
bool FreeRetiredProcessRing();
void* ProcessRingBlock();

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
