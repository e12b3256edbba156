#include "ClosedRing.h"

#include "RingVisitors.h"

namespace PF::Utils::LOG {

int ClosedRing::Dequeue(RingHead& ring, void* dst, unsigned int room) {
    const RingVisit visit(&ring);
    return ring.DequeueImp(visit, dst, room);
}

void ClosedRing::Empty(RingHead& ring, DropCause cause) {
    const RingVisit visit(&ring);
    // No line fits the whole capacity: every unread byte goes.
    ring.Empty(visit, ring.Capacity(), cause);
}

}  // namespace PF::Utils::LOG
