// Takes an install run back by its record. What the run created goes only while it still is what the run made, a
// folder only with nothing in it that the run did not make; a kept copy comes back only while it still is the copy
// the run kept, in place of nothing or of what the run made there. No link is followed: one the run made goes as a
// link. Below the user's desktop and Start-menu folders only the links of the run's shortcut list count, and the
// Start-menu folders that hold them; the install folder and the folders above it are never emptied whole. Every
// entry left alone is named in the log.
#pragma once

#include <cstddef>
#include <vector>

#include "journal_record.h"

struct ReplayResult {
    bool complete = true;             // everything the record names was taken back
    std::vector<JournalEntry> left;   // what a later start may still take back (a file in use, for one)
    std::vector<size_t> spentCopies;  // kept copies no longer needed: what they hold stands in place again
};

ReplayResult ReplayRecord(const JournalRecord& record);

// After a replay that left nothing to try again: the folders that the run created down to the install folder go
// while they are empty.
void RemoveCreatedLevels(const JournalRecord& record);
