#include "quillset/run_journal.h"

#include <algorithm>
#include <charconv>

#include "journal_record.h"
#include "journal_replay.h"
#include "quillset/install_log.h"
#include "quillset/string_table.h"
#include "zv/win/error.h"
#include "zv/win/file.h"

namespace {

using zv::win::EntryKind;

constexpr int kCopyTries = 64;  // numbers passed over where something stands already

bool IsNumber(const std::string& name, size_t& number) {
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    return error == std::errc() && end == name.data() + name.size();
}

// Removes a kept copy, a folder with everything in it, while it is the one the run kept.
void RemoveCopy(const std::string& path, const zv::win::FileIdentity& identity) {
    if (zv::win::IdentityOf(path) != identity) return;
    if (identity.kind == EntryKind::Folder) {
        if (zv::win::DeleteFolderContents(path)) zv::win::RemoveDirectory(path);
        return;
    }
    if (zv::win::IsReadOnly(path)) zv::win::SetReadOnly(path, false);
    zv::win::DeleteFile(path);
}

}  // namespace

RunJournal& RunJournal::Instance() {
    static RunJournal journal;
    return journal;
}

RunJournal::RunJournal() : record_(std::make_unique<JournalRecord>()) {}

RunJournal::~RunJournal() { Clear(); }

void RunJournal::Begin(const std::string& installDir, const std::string& productKey) {
    Clear();
    state_ = State::Recording;
    SetInstallDir(installDir);
    record_->productKey = productKey;
    file_ = CreateRecordFile(installDir_, productKey);
    nextBackup_ = FirstFreeBackup();
    // A folder or link chosen as the install folder is the user's; only a missing one is the run's.
    if (zv::win::IdentityOf(installDir_).kind == EntryKind::None) WillWrite(installDir_);
    zv::win::CreateDirectory(installDir_);
    Made(installDir_);
}

void RunJournal::WillWrite(const std::string& path) {
    if (state_ != State::Recording) return;
    const std::string key = PathKey(path);
    if (noted_.count(key) || InsideCreated(key)) return;
    const auto identity = zv::win::IdentityOf(path);
    if (identity.kind == EntryKind::None) {
        // Recorded before it is made: a record without the file costs nothing, a file without its record would stay.
        Record({kCreated, 0, {}, path});
        created_.insert(key);
        noted_.insert(key);
        return;
    }
    if (identity.kind != EntryKind::Folder) KeepCopy(path, key);  // what goes into a folder is recorded on its own
}

void RunJournal::WillWriteShortcut(const std::string& path) {
    if (state_ != State::Recording) return;
    if (shortcuts_.insert(PathKey(path)).second) Record({kShortcut, 0, {}, path});
    WillWrite(path);
}

void RunJournal::WillRemove(const std::string& path) {
    if (state_ != State::Recording) return;
    const std::string key = PathKey(path);
    if (noted_.count(key) || InsideCreated(key)) return;
    const auto identity = zv::win::IdentityOf(path);
    if (identity.kind == EntryKind::None) return;
    // A file is copied: one in use stays where it is, as the removal leaves it.
    if (identity.kind != EntryKind::Folder) return KeepCopy(path, key);
    // A folder moves away whole, which keeps what it is. It is recorded first: a record whose folder still stands
    // where it was means that nothing moved.
    noted_.insert(key);
    const size_t number = nextBackup_++;
    Record({kKept, number, identity, path});
    if (MakeBackupFolder() && zv::win::MoveFile(path, BackupPath(number), false)) return;
    // A folder that cannot be moved as a whole keeps its entries one by one and comes back empty.
    Record({kKeptByEntry, 0, {}, path});
    if (const auto names = zv::win::FindFiles(WithBackslash(path) + "*"))
        for (const auto& name : *names)
            if (name.name != "." && name.name != "..") WillRemove(WithBackslash(path) + name.name);
}

void RunJournal::KeepCopy(const std::string& path, const std::string& key) {
    // The copy is whole before its record names it, and never takes the place of anything.
    JournalEntry entry{kKept, 0, {}, path};
    for (int tries = 0; tries < kCopyTries && MakeBackupFolder(); ++tries) {
        const size_t number = nextBackup_++;
        if (zv::win::CopyFileToNew(path, BackupPath(number))) {
            entry.backup = number;
            entry.identity = zv::win::IdentityOf(BackupPath(number));
            break;
        }
        if (zv::win::GetLastError() != zv::win::kErrorAlreadyExists) break;
    }
    Record(std::move(entry));
    noted_.insert(key);
}

void RunJournal::Made(const std::string& path) {
    if (state_ != State::Recording) return;
    const std::string key = PathKey(path);
    if (key == installKey_ || noted_.count(key) || InsideCreated(key)) RecordMade(path, key, zv::win::IdentityOf(path));
}

void RunJournal::RecordMade(const std::string& path, const std::string& key, const zv::win::FileIdentity& identity) {
    auto known = record_->made.find(key);
    if (known != record_->made.end() && known->second.identity == identity) return;
    MadeEntry made{path, identity};
    WriteLine(MadeLine(made));
    record_->made[key] = std::move(made);
}

void RunJournal::WatchForNewFiles() {
    if (state_ != State::Recording) return;
    std::vector<std::string> paths;
    ListInstallFolder(installDir_, paths);
    watched_.clear();
    for (const auto& path : paths) watched_.insert(PathKey(path));
}

void RunJournal::RecordNewFiles() {
    if (state_ != State::Recording) return;
    std::vector<std::string> paths;
    ListInstallFolder(installDir_, paths);
    for (const auto& path : paths) {
        const std::string key = PathKey(path);
        const bool isNew = !watched_.count(key);
        if (isNew && !noted_.count(key) && !InsideCreated(key)) {
            Record({kCreated, 0, {}, path});
            created_.insert(key);
            noted_.insert(key);
        }
        // What the programs made, and what they changed of the run's own, is known by what stands there now.
        if (isNew || record_->made.count(key)) Made(path);
    }
    watched_.clear();
}

void RunJournal::End(bool failed) {
    if (state_ != State::Recording) return;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (failed) {
        state_ = State::Held;
        return;
    }
    std::vector<size_t> copies;
    for (const auto& entry : record_->entries)
        if (entry.kind == kKept && entry.backup != 0) copies.push_back(entry.backup);
    RemoveCopies(copies);
    Discard();
    Clear();
}

bool RunJournal::Touched(const std::string& path) const {
    const std::string key = PathKey(path);
    return state_ != State::Idle && (noted_.count(key) || InsideCreated(key));
}

bool RunJournal::Rollback() {
    if (state_ == State::Idle) return true;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    state_ = State::Held;
    ReplayResult result = ReplayRecord(*record_);
    RemoveCopies(result.spentCopies);
    if (!result.left.empty()) {
        // What a later start may still take back stays in the record, with its copies.
        if (std::FILE* f = CreateRecordFile(installDir_, record_->productKey)) {
            std::string lines;
            for (const auto& entry : record_->entries)
                if (entry.kind == kShortcut) lines += EntryLine(entry);
            for (const auto& entry : result.left) lines += EntryLine(entry);
            for (const auto& [key, made] : record_->made) lines += MadeLine(made);
            std::fwrite(lines.data(), 1, lines.size(), f);
            std::fclose(f);
        }
        Clear();
        return false;
    }
    Discard();
    RemoveCreatedLevels(*record_);
    Clear();
    return result.complete;
}

bool RunJournal::RecoverUnfinished(const std::string& installDir) {
    Clear();
    if (installDir.empty()) return true;
    const std::string folder = WithBackslash(installDir);
    std::string text;
    const RecordState state = ReadRecordIn(RecordFolder(folder), text);
    if (state == RecordState::Missing) return true;
    auto record = state == RecordState::Read ? ParseRecord(text) : std::nullopt;
    if (!record || PathKey(record->installDir) != PathKey(folder)) {
        WriteLogLine(kLogError, std::string(kTextFileUnreadable) + RecordFile(folder));
        return true;
    }
    SetInstallDir(folder);
    WriteLogLine(kLogInfo, std::string(kTextUnfinishedRunRolledBack) + installDir_);
    record->installDir = installDir_;
    *record_ = std::move(*record);
    state_ = State::Held;
    return Rollback();
}

std::vector<std::string> RunJournal::UnfinishedFolders(const std::string& productKey) {
    std::vector<std::string> folders;
    const std::string home = RecordHome();
    const auto names = home.empty() ? std::nullopt : zv::win::FindFiles(home + "\\*");
    if (!names) return folders;
    for (const auto& name : *names) {
        std::string text;
        if (name.name == "." || name.name == ".." || ReadRecordIn(home + "\\" + name.name, text) != RecordState::Read)
            continue;
        auto record = ParseRecord(text);
        // A record counts only in the folder named after its install folder.
        if (record && record->productKey == productKey &&
            PathKey(RecordFolder(record->installDir)) == PathKey(home + "\\" + name.name))
            folders.push_back(record->installDir);
    }
    return folders;
}

void RunJournal::Clear() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    state_ = State::Idle;
    installDir_.clear();
    installKey_.clear();
    spared_.clear();
    *record_ = JournalRecord();
    created_.clear();
    noted_.clear();
    watched_.clear();
    shortcuts_.clear();
    nextBackup_ = 1;
}

std::string RunJournal::RecordPath(const std::string& installDir) { return RecordFile(WithBackslash(installDir)); }

void RunJournal::SetInstallDir(const std::string& installDir) {
    installDir_ = WithBackslash(installDir);
    installKey_ = PathKey(installDir_);
    record_->installDir = installDir_;
    spared_ = SparedKeys(installDir_);
}

void RunJournal::Record(JournalEntry entry) {
    WriteLine(EntryLine(entry));
    record_->Add(std::move(entry));
}

void RunJournal::WriteLine(const std::string& line) {
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

bool RunJournal::InsideCreated(const std::string& key) const {
    for (size_t cut = key.rfind('/'); cut != std::string::npos && cut > 0; cut = key.rfind('/', cut - 1))
        if (created_.count(key.substr(0, cut))) return true;
    return false;
}

void RunJournal::ListInstallFolder(const std::string& folder, std::vector<std::string>& paths) const {
    const auto entries = zv::win::FindFiles(WithBackslash(folder) + "*");
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (entry.name == "." || entry.name == "..") continue;
        const std::string path = WithBackslash(folder) + entry.name;
        if (IsSparedKey(spared_, PathKey(path))) continue;
        paths.push_back(path);
        if (zv::win::IdentityOf(path).kind == EntryKind::Folder) ListInstallFolder(path, paths);
    }
}

std::string RunJournal::BackupPath(size_t number) const {
    return installDir_ + kJournalBackupFolder + "\\" + std::to_string(number);
}

bool RunJournal::MakeBackupFolder() const {
    const std::string folder = installDir_ + kJournalBackupFolder;
    if (zv::win::IdentityOf(folder).kind == EntryKind::None) zv::win::CreateDirectory(folder);
    return zv::win::IdentityOf(folder).kind == EntryKind::Folder;
}

size_t RunJournal::FirstFreeBackup() const {
    size_t next = 1;
    if (const auto names = zv::win::FindFiles(installDir_ + kJournalBackupFolder + "\\*"))
        for (const auto& name : *names)
            if (size_t number = 0; IsNumber(name.name, number) && number >= next) next = number + 1;
    return next;
}

void RunJournal::RemoveCopies(const std::vector<size_t>& copies) const {
    for (const auto& entry : record_->entries)
        if (entry.kind == kKept && entry.backup != 0 &&
            std::find(copies.begin(), copies.end(), entry.backup) != copies.end())
            RemoveCopy(BackupPath(entry.backup), entry.identity);
}

void RunJournal::Discard() const {
    zv::win::RemoveDirectory(installDir_ + kJournalBackupFolder);  // only when no other copy stays in it
    zv::win::DeleteFile(RecordFile(installDir_));
    zv::win::RemoveDirectory(RecordFolder(installDir_));
}
