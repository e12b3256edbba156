// The record of an install run: every file and folder the run creates, and a copy of every file or folder it
// replaces or removes, kept in memory and in the journal file "installjournal.txt" beside the install log, so
// that the rollback of a failed run, or of a run whose installer was ended, takes back exactly that run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

class RunJournal {
public:
    // The one record of the program.
    static RunJournal& Instance();

    // Starts recording a run into the install folder (ending with a backslash), creating the folder's last level
    // when it is missing.
    void Begin(const std::string& installDir);
    // While a run is recorded: the file or folder at `path` is about to be created or written, or removed.
    void WillWrite(const std::string& path);
    void WillRemove(const std::string& path);
    // While a run is recorded: the packages' programs are about to run, and have run. What they added to the
    // folders of the install folder that were there before is recorded as created by the run.
    void WatchForNewFiles();
    void RecordNewFiles();
    // The end of the recorded run: a run that succeeded drops its record, a failed one keeps it for its rollback.
    void End(bool failed);

    // True while the record of a failed run waits for its rollback.
    bool HoldsFailedRun() const { return state_ == State::Held; }
    // Whether the recorded run created or replaced the file at `path`.
    bool Touched(const std::string& path) const;
    // Takes the failed run back: what it created goes, what it replaced or removed comes back, the install log
    // stays. False when something of the run stayed: the log names it, and its record stays in the install folder
    // for the next start.
    bool Rollback();
    // Takes back a run whose record was left in the install folder by an installer that was ended, with a log
    // line; true when there was none or nothing of it stayed. A record in memory is dropped first.
    bool RecoverUnfinished(const std::string& installDir);
    // Drops the record in memory, as a new start of the program does; files stay as they are.
    void Clear();

private:
    enum class State { Idle, Recording, Held };
    struct Entry {
        char kind;      // 'C' created, 'B' kept as backup number `backup` (0: no copy could be made)
        size_t backup;  // a file or folder in the backup folder
        std::string path;
    };

    RunJournal() = default;
    void SetInstallDir(const std::string& installDir);
    // Keeps a copy of the file at `path` for the rollback.
    void KeepCopy(const std::string& path, const std::string& key);
    void Record(Entry entry);
    void WriteEntry(const Entry& entry);
    bool InsideCreated(const std::string& linuxPath) const;
    // The paths below `folder`, without what the run created, each folder before what it holds.
    void ListUncreated(const std::string& folder, std::vector<std::string>& paths) const;
    std::string BackupPath(size_t number) const;
    bool MakeBackupFolder() const;
    void Discard();
    bool Restore(const Entry& entry) const;
    // Removes what the run created at `path`, sparing the install log and the journal's own files.
    bool RemoveCreated(const std::string& path) const;
    bool IsSpared(const std::string& linuxPath) const;
    bool MayName(const Entry& entry) const;

    State state_ = State::Idle;
    std::string installDir_;
    std::string installKey_;           // its Linux path
    std::vector<std::string> spared_;  // Linux paths of the install log and the journal's own files
    std::vector<Entry> entries_;
    std::set<std::string> created_;  // Linux paths of what the run created
    std::set<std::string> noted_;    // Linux paths with an entry
    std::set<std::string> watched_;  // Linux paths that were there before the programs ran
    size_t nextBackup_ = 1;
    std::FILE* file_ = nullptr;
};

inline constexpr const char* kJournalFileName = "installjournal.txt";
inline constexpr const char* kJournalBackupFolder = "installjournal.bak";
