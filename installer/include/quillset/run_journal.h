// The record of an install run: every file and folder the run creates, a copy of every file or folder it replaces or
// removes, and the identity of what it left at each path, kept in memory and in the record file
// "installjournal.txt" below the installer's folder in the machine's program data, which only the installer writes;
// the copies stay in the install folder's "installjournal.bak". The rollback of a failed run, or of a run whose
// installer was ended, takes back exactly that run and nothing else.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zv/win/plain_path.h"

struct JournalEntry;
struct JournalRecord;

class RunJournal {
public:
    // The one record of the program.
    static RunJournal& Instance();
    ~RunJournal();

    // Starts recording a run of the product into the install folder (ending with a backslash), creating the
    // folder's last level when it is missing.
    void Begin(const std::string& installDir, const std::string& productKey);
    // While a run is recorded: the file or folder at `path` is about to be created or written, or removed.
    void WillWrite(const std::string& path);
    void WillRemove(const std::string& path);
    // While a run is recorded: a link of the run's shortcut list is about to be written at `path`.
    void WillWriteShortcut(const std::string& path);
    // While a run is recorded: the run has made or written what stands at `path` now.
    void Made(const std::string& path);
    // While a run is recorded: the packages' programs are about to run, and have run. What they added below the
    // install folder is recorded as created by the run, and what they changed of the run's own is recorded again.
    void WatchForNewFiles();
    void RecordNewFiles();
    // The end of the recorded run: a run that succeeded drops its record, a failed one keeps it for its rollback.
    void End(bool failed);

    // True while the record of a failed run waits for its rollback.
    bool HoldsFailedRun() const { return state_ == State::Held; }
    // Whether the recorded run created or replaced the file at `path`.
    bool Touched(const std::string& path) const;
    // Takes the failed run back: what it created goes, what it replaced or removed comes back, the install log
    // stays. False when something of the run stayed or was left alone: the log names it, and what a later start may
    // still take back stays in the record.
    bool Rollback();
    // Takes back a run whose record an installer that was ended left for the install folder, with a log line; true
    // when there was none or nothing of it stayed. A record that cannot be read changes nothing: it is named in the
    // log and counts as none. A record in memory is dropped first.
    bool RecoverUnfinished(const std::string& installDir);
    // The install folders with the record of an unfinished run of the product.
    static std::vector<std::string> UnfinishedFolders(const std::string& productKey);
    // Drops the record in memory, as a new start of the program does; files stay as they are.
    void Clear();

    // Where the record of a run into `installDir` is kept.
    static std::string RecordPath(const std::string& installDir);

private:
    enum class State { Idle, Recording, Held };

    RunJournal();
    void SetInstallDir(const std::string& installDir);
    // Keeps a copy of the file at `path` for the rollback.
    void KeepCopy(const std::string& path, const std::string& key);
    void Record(JournalEntry entry);
    void RecordMade(const std::string& path, const std::string& key, const zv::win::FileIdentity& identity);
    void WriteLine(const std::string& line);
    bool InsideCreated(const std::string& key) const;
    // Every path below the install folder but the log and the kept copies, each folder before what it holds.
    void ListInstallFolder(const std::string& folder, std::vector<std::string>& paths) const;
    std::string BackupPath(size_t number) const;
    bool MakeBackupFolder() const;
    // The number after the highest kept copy in the backup folder, so that no copy of an earlier run is reused.
    size_t FirstFreeBackup() const;
    // Removes the kept copies by number, while they are what the run kept.
    void RemoveCopies(const std::vector<size_t>& copies) const;
    // Removes the record file, and the kept copies' folder when no copy stays in it.
    void Discard() const;

    State state_ = State::Idle;
    std::string installDir_;
    std::string installKey_;           // its Linux path
    std::vector<std::string> spared_;  // keys of the install log and the kept copies' folder
    std::unique_ptr<JournalRecord> record_;
    std::set<std::string> created_;    // keys of what the run created
    std::set<std::string> noted_;      // keys with an entry
    std::set<std::string> watched_;    // keys that were there before the programs ran
    std::set<std::string> shortcuts_;  // keys of the links of the run's shortcut list
    size_t nextBackup_ = 1;
    std::FILE* file_ = nullptr;
};

inline constexpr const char* kJournalFileName = "installjournal.txt";
inline constexpr const char* kJournalBackupFolder = "installjournal.bak";
