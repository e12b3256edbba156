/*
 * Sets a flag when the library's destructors run, at unload or process exit, so that other code
 * can ask.
 */
#include "common/ProcessObject.h"

namespace Varnix::PF::Utility {
namespace {

std::atomic<bool> gUnloading{false};

[[gnu::destructor]] void NoteUnload() { gUnloading.store(true, std::memory_order_relaxed); }

}  // namespace

bool LibraryUnloading() { return gUnloading.load(std::memory_order_relaxed); }

}  // namespace Varnix::PF::Utility
