// The library's descriptors that hold locks (the append turns, the roll's lock, the files a roll-over holds), kept from
// child processes forked without exec: a lock belongs to the open file, which such a child shares, so its copy would
// keep the lock after the parent ended.
#pragma once

#include <sys/types.h>

#include <string>

namespace PF::Utils::LOG {

// Opens `name` as open(2) does, for a descriptor that is to hold a lock: a child forked while it is open gets it
// closed at once (as another open file, so the number stays taken). -1 with errno when it cannot be opened, or when
// the process holds so many already (EMFILE).
int OpenLockDescriptor(const std::string& name, int flags, mode_t mode = 0);
// Makes a new file of this user's alone (mode 0600) at a free name that `name` followed by a few letters gives, as
// OpenLockDescriptor opens; `made` tells the name. -1 with errno when none can be made.
int MakeLockDescriptor(const std::string& name, std::string& made);
// Removes the files that MakeLockDescriptor made for `name` and a kill left under their own names before they took
// `name`: only those provably such a file (this user's own regular file with one name, empty, of mode 0600, at such a
// name beside `name`, whose lock no one holds); anything else is left as it stands. Run only while holding what keeps
// other processes from making one (the roll's lock).
void TakeBackLeftMakes(const std::string& name);
// Closes a descriptor that OpenLockDescriptor or MakeLockDescriptor gave (its locks go with it); -1 is let be.
void CloseLockDescriptor(int fd);

}  // namespace PF::Utils::LOG
