// The record of an install run as lines of text, and where it is kept: in a folder of its own for each install
// folder, below the installer's folder in the machine's program data, which only the installer writes. The record
// starts with the install folder and the product key; each further line is an entry, or the identity of what the
// run left at a path (the last one for a path counts). Paths carry their length, so that a path may hold any byte;
// a record cut short ends at its last whole line.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillset/run_journal.h"
#include "zv/win/plain_path.h"

// Kinds of entries.
inline constexpr char kCreated = 'C';      // nothing stood at the path: the run makes what stands there
inline constexpr char kShortcut = 'S';     // a link of the run's shortcut list is written at the path
inline constexpr char kKept = 'B';         // what stood at the path is kept as a copy: a file copied, a folder moved
inline constexpr char kKeptByEntry = 'F';  // a folder that could not be moved: its entries are kept one by one

struct JournalEntry {
    char kind = kCreated;
    size_t backup = 0;               // kept: the copy's number in the backup folder, 0 when none could be made
    zv::win::FileIdentity identity;  // kept: the copy's
    std::string path;
};

struct MadeEntry {
    std::string path;
    zv::win::FileIdentity identity;
};

struct JournalRecord {
    std::string installDir;
    std::string productKey;
    std::vector<JournalEntry> entries;
    std::map<std::string, MadeEntry> made;  // by the path's key

    // A folder kept by entry turns the folder's kept entry into one.
    void Add(JournalEntry entry);
};

// The largest record that is read.
inline constexpr size_t kRecordLimit = size_t{16} << 20;

inline constexpr const char* kJournalHomeFolder = "Quillset";

// One spelling per path: the Linux path without a trailing separator.
std::string PathKey(const std::string& path);
bool IsBelowKey(const std::string& key, const std::string& folderKey);
std::string WithBackslash(std::string folder);

std::string RecordHeader(const std::string& installDir, const std::string& productKey);
std::string EntryLine(const JournalEntry& entry);
std::string MadeLine(const MadeEntry& made);
// The record's lines up to the first that is not whole; nothing without the install folder and product key.
std::optional<JournalRecord> ParseRecord(std::string_view text);

// The installer's folder of records, the folder of the record of a run into `installDir`, and the record.
std::string RecordHome();
std::string RecordFolder(const std::string& installDir);
std::string RecordFile(const std::string& installDir);
// The keys of what the record spares in the install folder: the install log and the kept copies' folder.
std::vector<std::string> SparedKeys(const std::string& installDir);
bool IsSparedKey(const std::vector<std::string>& spared, const std::string& key);

// The record in a folder of the installer's folder of records: nothing stands there, it cannot be read (it is not in
// folders that only the installer writes, not a plain file, or too large), or its bytes.
enum class RecordState { Missing, Unreadable, Read };
RecordState ReadRecordIn(const std::string& folder, std::string& text);
// A new, empty record file with its header, for writing; null when it cannot be made.
std::FILE* CreateRecordFile(const std::string& installDir, const std::string& productKey);
