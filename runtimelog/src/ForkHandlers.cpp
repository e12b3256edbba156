#include "ForkHandlers.h"

#include <pthread.h>

#include <iterator>

namespace PF::Utils::LOG {

namespace {

// None of them is taken while another of them is held, so any order would do; this one is kept, and its reverse on
// the way out.
constexpr std::mutex& (*kHeld[])() = {
    LifecycleMutex, ArchiverHolderMutex,  StateManagerHolderMutex, VisitorRegistryMutex,
    DroppedMutex,   LockDescriptorsMutex, ValidProgramsMutex,
};

// Run in the child while every mutex of the list is held.
constexpr void (*kInChild[])() = {
    ForgetParentsRing,     ForgetOtherThreadsVisits, ForgetParentsDrops, LetGoOfParentsLockDescriptors,
    ForgetParentsThreadId, ForgetParentsTurn,
};

void BeforeFork() {
    for (std::mutex& (*held)() : kHeld) {
        held().lock();
    }
}

void LetGo() {
    for (auto held = std::rbegin(kHeld); held != std::rend(kHeld); ++held) {
        (*held)().unlock();
    }
}

void AfterForkInChild() {
    for (void (*step)() : kInChild) {
        step();
    }
    LetGo();
}

[[maybe_unused]] const bool gRegistered = ::pthread_atfork(BeforeFork, LetGo, AfterForkInChild) == 0;

}  // namespace

}  // namespace PF::Utils::LOG
