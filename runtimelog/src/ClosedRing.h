// A ring that has stopped being the instance and that no thread is inside any more: its close moves what it still
// holds into the log file, and counts what cannot go there.
#pragma once

#include "RingControl.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

struct ClosedRing {
    // Moves what the ring still holds into dst, which has room for the whole ring; the number of bytes moved.
    static int Dequeue(RingHead& ring, void* dst, unsigned int room);
    // Drops what the ring still holds, counted for the archiver's next drop line of `cause`.
    static void Empty(RingHead& ring, DropCause cause);
};

}  // namespace PF::Utils::LOG
