// The record of an install run as lines of text. The record starts with the install folder and the product key; each
// further line is an entry, the identity of what the run left at a path (the last one for a path counts), a copy about
// to be kept of what stands at a path, a kept copy that is no longer needed, or the mark of a run that ended and has
// only its copies left to drop; and the way back of the run's registry writes and services. Paths, key and value
// names and a value's bytes carry their length, so that they may hold any byte. A record is read as a stream, whatever
// its length; a record cut short ends at its last whole line, and a whole line that is not one of these makes the
// record unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zv/win/held_folder.h"
#include "registry_value.h"
#include "zv/win/plain_path.h"
#include "zv/win/registry.h"

// Kinds of entries.
inline constexpr char kCreated = 'C';      // nothing stood at the path: the run makes what stands there
inline constexpr char kShortcut = 'S';     // a link of the run's shortcut list is written at the path
inline constexpr char kKept = 'B';         // what stood at the path is kept: a file copied, a folder or link moved
inline constexpr char kKeptByEntry = 'F';  // a folder that could not be moved: its entries are kept one by one
// What stood at the path, not the run's, with its identity, when the packages' programs were about to run.
inline constexpr char kStood = 'L';
// The packages' programs run in the install folder at the path from here on: what stands at a path the record keeps
// is theirs, the run's, and so is what comes to stand at a path below it that the record does not name.
inline constexpr char kProgramsRun = 'T';

struct JournalEntry {
    char kind = kCreated;
    uint64_t backup = 0;             // kept: the copy's number, 0 when none was made
    zv::win::FileIdentity identity;  // kept: the copy's (for a moved folder or link, its own before the move); stood
                                     // there: its own
    std::string path;
    // Kept by entry: the folder's owner, mode and times, which it comes back with (none in a record of an older run).
    std::optional<zv::win::Attributes> attributes;
};

// The identity recorded for a path where the run is about to make a new file, before the file has one.
inline constexpr zv::win::FileIdentity kMaking{zv::win::EntryKind::Writing, 0, 0};
// The same under a name of the run's own where it is about to make a folder (a record of an earlier run has kMaking
// there).
inline constexpr zv::win::FileIdentity kMakingFolder{zv::win::EntryKind::Folder, 0, 0};

// Names of the run's own beside a path: where a new file or folder below the user's desktop or Start-menu folder is
// made before it is renamed to its path, followed by a part no one can guess (by a number in a record of an earlier
// run), and where a copy on another volume is written anew before it is renamed to its path, followed by such a part
// too (by a number in a record of an earlier run).
inline constexpr std::string_view kMakingName = "installjournal.new.";
inline constexpr std::string_view kStagedName = "installjournal.restore.";
// The part of a name of the run's own that follows kMakingName or kStagedName and that no one can guess: random bytes
// in hexadecimal; none without them.
std::optional<std::string> UnguessedPart();

struct MadeEntry {
    std::string path;
    zv::win::FileIdentity identity;
};

struct KeptCopy {
    uint64_t number = 0;
    zv::win::FileIdentity identity;
};

// A copy about to be made of what stands at the path, with the identity it has: until the entry that keeps it is
// recorded, the copy is known by this alone.
struct CopyingEntry {
    uint64_t number = 0;
    zv::win::FileIdentity identity;  // of what stands at the path
    std::string path;
};

// What the run's way back keeps of the registry and the services, in the order the run kept it.
enum class RegistryKind {
    Value,       // before the run wrote the value: its type and bytes, or none where it was missing
    Written,     // before a write of the run's to a value: what it writes (a record of an earlier run has none)
    Key,         // a level of a key that a write of the run made, recorded from the highest down
    Service,     // a service the run made where none stood under its name, with the settings it made it with (none in a
                 // record of an earlier run)
    Removed,     // before the run deleted the value: its type and bytes
    RemovedKey,  // a key the run deleted, recorded before the keys and values it held
    RemovedService,  // before the run deleted the service: its settings, and whether it ran; followed by its key
                     // (RemovedKey, Removed) but in a record of an earlier run
};

// A service's settings: as the run makes it, or as it stood where the run deletes it.
struct ServiceSettings {
    std::string displayName;
    std::string imagePath;
    uint32_t startType = 0;
    bool running = false;  // only where the run deletes it
    bool operator==(const ServiceSettings&) const = default;
};

struct RegistryEntry {
    RegistryKind kind = RegistryKind::Value;
    zv::win::RootKey root = zv::win::RootKey::LocalMachine;
    std::string key;                 // the service's name for a service
    std::string name;                // a value's name
    std::optional<StoredValue> was;  // a value: what stood before the run
    StoredValue wrote;               // written: what the run writes
    std::optional<ServiceSettings> service;
    bool operator==(const RegistryEntry&) const = default;
};

struct JournalRecord {
    std::string installDir;
    std::string productKey;
    std::vector<JournalEntry> entries;
    std::map<std::string, MadeEntry> made;  // by the path's key
    std::vector<KeptCopy> drops;            // copies no longer needed
    std::vector<CopyingEntry> copying;      // copies about to be made
    bool ended = false;                     // the run is over: nothing is taken back, only the drops go
    std::vector<RegistryEntry> registry;    // the way back of the registry and the services, in the run's order

    // A folder kept by entry turns the folder's kept entry into one.
    void Add(JournalEntry entry);
};

// One spelling per path: the Linux path without a trailing separator.
std::string PathKey(const std::string& path);
bool IsBelowKey(const std::string& key, const std::string& folderKey);
// Whether the last part of the path is one of the run's own names.
bool IsOwnName(const std::string& key);
std::string WithBackslash(std::string folder);
// A path as the log shows it: control bytes as \xNN.
std::string Printable(std::string_view path);
bool HasControlByte(std::string_view path);
// A path of a record as the log and the index of the copies set aside show it: one backslash between its parts, or,
// for a path with control bytes, as it stands, those as \xNN.
std::string ShownPath(const std::string& path);

std::string RecordHeader(const std::string& installDir, const std::string& productKey);
std::string EntryLine(const JournalEntry& entry);
std::string MadeLine(const MadeEntry& made);
std::string DropLine(const KeptCopy& copy);
std::string CopyingLine(const CopyingEntry& copying);
std::string EndedLine();
std::string RegistryLine(const RegistryEntry& entry);
// The whole text of a record: header, the mark of an ended run, entries, identities, drops and the registry's way back.
std::string RecordText(const JournalRecord& record);

// How far the bytes at hand go into a line: to its end, not to its end yet, or against its form.
enum class LineStep { Whole, Short, Bad };

// Reads a record a piece at a time, in time linear in its length.
class RecordReader {
public:
    // False once a whole line is not a line of a record.
    bool Feed(std::string_view bytes);
    // The record read, up to its last whole line; nothing without its whole header or after a line that is not one.
    std::optional<JournalRecord> Finish();

private:
    LineStep ReadLine(std::string_view text, size_t& at);

    std::string pending_;  // bytes of lines not yet whole
    JournalRecord record_;
    int headerLines_ = 0;
    bool bad_ = false;
};
