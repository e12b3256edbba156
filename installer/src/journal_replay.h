// Takes an install run back by its record. Every path is reached from the install folder, or from the user's desktop
// or Start-menu folder, held open once, a level at a time and never through a link, and what is removed, restored or
// made is named relative to the folder held. What the run created goes only while it still is what the run made, a
// folder only with nothing in it that the run did not make; a kept copy comes back only while it still is the copy
// the run kept, in place of nothing or of what the run made there, and what is back already counts as restored. No
// link is followed: one the run made goes as a link. Below the user's desktop and Start-menu folders only the links
// of the run's shortcut list count, and the Start-menu folders that hold them; the install folder and the folders
// above it are never emptied whole. The replay makes nothing but what it restores. Every entry left alone is named
// in the log.
#pragma once

#include <vector>

#include "journal_record.h"

class JournalStore;

struct ReplayResult {
    bool complete = true;            // everything the record names was taken back
    std::vector<JournalEntry> left;  // what a later start may still take back (a file in use, for one)
    std::vector<KeptCopy> spent;     // kept copies no longer needed: what they hold stands in place again
    std::vector<KeptCopy> refused;   // kept copies that cannot go back: what stands at their path is not the run's
    std::vector<MadeEntry> made;     // identities the replay recorded, of the copies it wrote anew
};

// The store holds the run's copies; a copy put back across volumes is written anew, its identity recorded there first.
ReplayResult ReplayRecord(const JournalRecord& record, JournalStore& store);

// After a replay that left nothing to try again: the folders that the run created down to the install folder go
// while they are empty.
void RemoveCreatedLevels(const JournalRecord& record);
