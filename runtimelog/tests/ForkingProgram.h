// What a test program that forks children without exec sets for the sanitizers (ForkingProgram.cpp): no quarantine of
// freed blocks, and no leak check in its children.
#pragma once

namespace PF::Utils::LOG::testing {

// Marks the calling process as a child forked without exec: it keeps what its parent's threads allocated for their
// thread-exit destructors, which only those threads, not in the child, would free, so its leak check is off.
void MarkForkedChild();

}  // namespace PF::Utils::LOG::testing
