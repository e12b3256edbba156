// Library-internal control of the ring: its mutex and the mode flag.
#pragma once

#include <mutex>

namespace PF::Utils::LOG {

// Held around every ring transfer, and by the close while it drops the instance and frees the block.
std::mutex& RingMutex();

// Sets the flag IsUPEnvironment reads: true for process-local mode, false for shared mode.
void SetUPEnvironment(bool processLocal);

}  // namespace PF::Utils::LOG
