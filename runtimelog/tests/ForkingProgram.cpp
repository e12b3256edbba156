#include "ForkingProgram.h"

namespace {

bool gForkedChild = false;

}  // namespace

// A child keeps what its parent's threads allocated for their thread-exit destructors: no leak of the child's.
extern "C" int __lsan_is_turned_off() { return gForkedChild ? 1 : 0; }

// GCC 12's AddressSanitizer does not hold its allocator across a fork. Its quarantine of freed blocks takes the
// allocator's lock of one size class for its own batches, whatever the program frees: a child forked while a thread of
// its parent held it finds it held for good, and its worker, whose first free needs a batch, waits for it as it starts.
// Each thread keeps a quarantine of its own as well (its batches come from the same size class) unless it is switched
// off too. Without either, no thread of the parent past its start, and allocating nothing, holds a lock of the
// allocator; a thread that starts frees what the C library allocated for it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"; }

namespace PF::Utils::LOG::testing {

void MarkForkedChild() { gForkedChild = true; }

}  // namespace PF::Utils::LOG::testing
