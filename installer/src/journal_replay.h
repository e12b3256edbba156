// Takes an install run back by its record. Every path is reached from the install folder, or from the user's desktop
// or Start-menu folder, held open once, a level at a time and never through a link, and what is removed, restored or
// made is named relative to the folder held. What the run created goes only while it still is what the run made, a
// folder only with nothing in it that the run did not make: what stands in a folder of the run at a path the record
// never named is not the run's. A kept copy comes back only while it still is the copy the run kept, in place of
// nothing or of what the run made there, whole with its owner, mode and times, and what is back already counts as
// restored; something else in a copy's place among the copies (what a move brought in that was not what it
// recorded) goes back to its path while nothing stands there, and is set aside otherwise. A kept copy whose path can
// no longer be reached from where the run worked (the install folder was replaced) is set aside and its entry left
// alone. A copy that was begun but that no entry keeps goes while what it is of stands at its path as it stood, and is
// set aside otherwise. No link is followed: one the run made goes as a link. Below the user's desktop and Start-menu
// folders only the links of the run's shortcut list count, and the Start-menu folders the run made, each known there
// by the identity recorded for it, and what the run made under a name of its own beside them, known by its identity
// too, or, before it has one, as the empty folder or the empty file of the run's owner that the run was about to make
// there, or as the link with a kept link's text that a restore was writing anew there; the install folder and the
// folders above it are never emptied whole. Once the record says that the packages' programs ran in the install
// folder, what stands there at a path the record keeps, and at a path it does not name, is the programs': a kept
// copy comes back in place of anything but what stood there untouched, and what the record does not know by its
// identity is set aside in the store, never removed; only what stood there before the programs ran, by its path or
// its identity, stays. The replay makes nothing but what it restores. Every entry left alone is named in the log; an
// entry whose path holds nothing, and that keeps no copy, is done.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "journal_record.h"

class JournalStore;

// A copy to set aside, the path it was kept for, and why it cannot go back.
struct SetAsideCopy {
    KeptCopy copy;
    std::string path;
    std::string_view why;
};

struct ReplayResult {
    bool complete = true;               // everything the record names was taken back
    std::vector<JournalEntry> left;     // what a later start may still take back (a file in use, for one)
    std::vector<KeptCopy> spent;        // kept copies no longer needed: what they hold stands in place again
    std::vector<SetAsideCopy> refused;  // copies to set aside: what stands at their path is not the run's
    std::vector<MadeEntry> made;        // identities of what the replay wrote anew and left for a later start
    std::string firstLeft;              // the log's text of the first entry left alone
    bool programsSettled = true;        // all that the packages' programs made where the record names nothing went
};

// The store holds the run's copies. A copy put back to another volume is written anew beside its path under a
// temporary name of the run's own where nothing stands (the log names what stood at a name passed over), recorded in
// the store's record before it is made and with its identity as soon as it stands, and renamed to the path once whole
// and durable.
ReplayResult ReplayRecord(const JournalRecord& record, JournalStore& store);

// After a replay that left nothing to try again: the folders that the run created down to the install folder go
// while they are empty.
void RemoveCreatedLevels(const JournalRecord& record);
