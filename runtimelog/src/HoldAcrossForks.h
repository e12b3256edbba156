// A mutex of the library that a child forked without exec must not find held by a thread it does not have.
#pragma once

#include <pthread.h>

#include <mutex>

namespace PF::Utils::LOG {

// Registers, once, handlers that hold `Mutex` across every fork of the process, from just before until just after it,
// in the parent and in the child: what it guards is whole in the child. `InChild` (where given) runs in the child
// while it is still held, in the forking thread, the one thread the child has: it lets go of what is the parent's.
// True when the handlers are in place.
template <std::mutex& Mutex, void (*InChild)() = nullptr>
bool HoldAcrossForks() {
    return ::pthread_atfork([] { Mutex.lock(); }, [] { Mutex.unlock(); },
                            [] {
                                if constexpr (InChild != nullptr) {
                                    InChild();
                                }
                                Mutex.unlock();
                            }) == 0;
}

}  // namespace PF::Utils::LOG
