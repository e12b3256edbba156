// What the library keeps whole across a fork of the process, in one list (ForkHandlers.cpp), registered once: each
// mutex that a statement, a reconfiguration, a close, the worker or the record reader takes is locked just before the
// fork and let go just after it, in the parent and in the child, so that a child forked without exec finds each one
// free and what it guards whole; and the child lets go of what is its parent's while they are still held. Each mutex is
// held only around changes of what it guards, never while its holder waits for another thread or another list's mutex.
// The C library's own locks that a child could meet (its time-zone lock, its message catalogs' locks) the library
// does not take at all: it converts times itself (TimeZone.h) and takes the texts of errors untranslated (ErrorText).
// The turn of the calls that change the log's process-wide state (ConfigureTurn.h) is held while its holder waits for
// the worker: it is not in the list, so that a fork never waits for it, and the child lets go of it instead.
#pragma once

#include <mutex>

namespace PF::Utils::LOG {

// The mutexes of the list, each defined beside what it guards.
// The state a child goes on from: the log's settings and key map, the worker's file, names and limits, and the blocks
// of the rings.
std::mutex& LifecycleMutex();
// The holders of the archiver and of the state manager.
std::mutex& ArchiverHolderMutex();
std::mutex& StateManagerHolderMutex();
// The slots in which threads announce themselves inside a ring.
std::mutex& VisitorRegistryMutex();
// What drops took since the archiver last asked.
std::mutex& DroppedMutex();
// The descriptors that hold file locks.
std::mutex& LockDescriptorsMutex();
// The programs whose stored records the reader accepts.
std::mutex& ValidProgramsMutex();

// What the child lets go of, each beside what it lets go of, run in the child, the forking thread being the only one
// it has.
// The ring's bytes and claims, which are the parent's (RingHead.cpp).
void ForgetParentsRing();
// The other threads' slots, which they will never give back (RingVisitors.cpp).
void ForgetOtherThreadsVisits();
// What the parent dropped, which is the parent's to tell (RingDrops.cpp).
void ForgetParentsDrops();
// The descriptors that hold the parent's locks (LockDescriptors.cpp).
void LetGoOfParentsLockDescriptors();
// The forking thread's id, which is the parent's (LinuxSystem.cpp).
void ForgetParentsThreadId();
// The turn of a call a thread of the parent was making (ConfigureTurn.cpp).
void ForgetParentsTurn();

}  // namespace PF::Utils::LOG
