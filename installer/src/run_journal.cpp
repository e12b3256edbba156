#include "quillset/run_journal.h"

#include <charconv>
#include <string_view>

#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "text_file.h"
#include "zv/win/file.h"
#include "zv/win/path.h"

namespace {

constexpr size_t kCompareBlock = 65536;

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// One spelling per file: the Linux path without a trailing separator.
std::string Key(const std::string& path) {
    std::string key = zv::win::ToLinuxPath(path);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

bool IsBelow(const std::string& key, const std::string& folderKey) {
    return key.size() > folderKey.size() && key.compare(0, folderKey.size(), folderKey) == 0 &&
           key[folderKey.size()] == '/';
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::FILE* fa = zv::win::OpenFile(a, "rb");
    std::FILE* fb = zv::win::OpenFile(b, "rb");
    bool same = fa && fb;
    std::string ba(kCompareBlock, '\0'), bb(kCompareBlock, '\0');
    while (same) {
        size_t na = std::fread(ba.data(), 1, ba.size(), fa), nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && ba.compare(0, na, bb, 0, nb) == 0;
        if (na < ba.size()) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// A record line: kind, backup number, length of the path, the path; the lengths let a path hold any byte.
std::string EntryLine(char kind, size_t backup, const std::string& path) {
    return std::string(1, kind) + ' ' + std::to_string(backup) + ' ' + std::to_string(path.size()) + ' ' + path + '\n';
}

// A number followed by a blank at `at`; moves past both.
bool ReadNumber(std::string_view text, size_t& at, size_t& number) {
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
    if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
    at = static_cast<size_t>(end - text.data()) + 1;
    return true;
}

}  // namespace

RunJournal& RunJournal::Instance() {
    static RunJournal journal;
    return journal;
}

void RunJournal::Begin(const std::string& installDir) {
    Clear();
    state_ = State::Recording;
    SetInstallDir(installDir);
    WillWrite(installDir_);
    zv::win::CreateDirectory(installDir_);
    file_ = zv::win::OpenFile(installDir_ + kJournalFileName, "wb");
    for (const auto& entry : entries_) WriteEntry(entry);
}

void RunJournal::WillWrite(const std::string& path) {
    if (state_ != State::Recording) return;
    const std::string key = Key(path);
    if (noted_.count(key) || InsideCreated(key)) return;
    if (!zv::win::PathExists(path)) {
        // Recorded before it is made: a record without the file costs nothing, a file without its record would stay.
        Record({'C', 0, path});
        created_.insert(key);
        noted_.insert(key);
        return;
    }
    if (!zv::win::IsDirectory(path)) KeepCopy(path, key);  // what goes into a folder is recorded on its own
}

void RunJournal::WillRemove(const std::string& path) {
    if (state_ != State::Recording) return;
    const std::string key = Key(path);
    if (noted_.count(key) || InsideCreated(key) || !zv::win::PathExists(path)) return;
    // A file is copied: one in use stays where it is, as the removal leaves it.
    if (!zv::win::IsDirectory(path)) return KeepCopy(path, key);
    // A folder moves away whole. It is recorded first: a record without its folder means that nothing moved.
    noted_.insert(key);
    const size_t number = nextBackup_++;
    Record({'B', number, path});
    if (MakeBackupFolder() && zv::win::MoveFile(path, BackupPath(number), false)) return;
    // A folder that cannot be moved as a whole keeps its entries one by one.
    std::vector<std::string> names;
    CInstallHelper::Instance()->FindFiles(path + "\\*", names);
    for (const auto& name : names)
        if (name != "." && name != "..") WillRemove(path + "\\" + name);
}

void RunJournal::KeepCopy(const std::string& path, const std::string& key) {
    // The copy is whole before its record names it.
    const size_t number = nextBackup_++;
    const bool kept = MakeBackupFolder() && zv::win::CopyFile(path, BackupPath(number));
    Record({'B', kept ? number : 0, path});
    noted_.insert(key);
}

void RunJournal::WatchForNewFiles() {
    if (state_ != State::Recording) return;
    std::vector<std::string> paths;
    ListUncreated(installDir_, paths);
    watched_.clear();
    for (const auto& path : paths) watched_.insert(Key(path));
}

void RunJournal::RecordNewFiles() {
    if (state_ != State::Recording) return;
    std::vector<std::string> paths;
    ListUncreated(installDir_, paths);
    for (const auto& path : paths) {
        const std::string key = Key(path);
        if (watched_.count(key) || noted_.count(key) || InsideCreated(key)) continue;
        Record({'C', 0, path});
        created_.insert(key);
        noted_.insert(key);
    }
    watched_.clear();
}

void RunJournal::End(bool failed) {
    if (state_ != State::Recording) return;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (failed)
        state_ = State::Held;
    else
        Discard();
}

bool RunJournal::Touched(const std::string& path) const {
    const std::string key = Key(path);
    return state_ != State::Idle && (noted_.count(key) || InsideCreated(key));
}

bool RunJournal::Rollback() {
    if (state_ == State::Idle) return true;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    state_ = State::Held;
    CInstallHelper& helper = *CInstallHelper::Instance();
    std::vector<Entry> left;  // latest first
    std::string topCreated;   // the outermost folder the run created down to the install folder
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        const bool created = entry->kind == 'C';
        const std::string key = Key(entry->path);
        if (created && (key == installKey_ || IsBelow(installKey_, key)) &&
            (topCreated.empty() || key.size() < topCreated.size()))
            topCreated = key;
        if (created ? RemoveCreated(entry->path) : Restore(*entry)) continue;
        left.push_back(*entry);
        helper.WriteErrorLog(std::string(created ? kTextRollbackNotRemoved : kTextRollbackNotRestored) +
                             zv::win::ToWindowsPath(key));
    }
    if (!left.empty()) {
        // What stayed is tried again at the next start of the installer: its records and copies stay.
        file_ = zv::win::OpenFile(installDir_ + kJournalFileName, "wb");
        for (auto entry = left.rbegin(); entry != left.rend(); ++entry) WriteEntry(*entry);
        Clear();
        return false;
    }
    std::string level = installDir_.substr(0, installDir_.size() - 1);
    Discard();
    // The folders the run created down to the install folder stay only while they hold the install log.
    while (!topCreated.empty() && (Key(level) == topCreated || IsBelow(Key(level), topCreated)) &&
           zv::win::RemoveDirectory(level))
        level = level.substr(0, level.find_last_of("\\/"));
    return true;
}

bool RunJournal::RecoverUnfinished(const std::string& installDir) {
    Clear();
    if (installDir.empty()) return true;
    const auto text = ReadWholeFile(WithBackslash(installDir) + kJournalFileName);
    if (!text) return true;
    SetInstallDir(installDir);
    // The records up to the first that is not whole: the last one of an installer ended while writing it.
    for (size_t at = 0;
         at + 2 <= text->size() && ((*text)[at] == 'C' || (*text)[at] == 'B') && (*text)[at + 1] == ' ';) {
        Entry entry{(*text)[at], 0, {}};
        size_t length = 0;
        at += 2;
        if (!ReadNumber(*text, at, entry.backup) || !ReadNumber(*text, at, length) || length >= text->size() - at ||
            (*text)[at + length] != '\n')
            break;
        entry.path = text->substr(at, length);
        at += length + 1;
        entries_.push_back(std::move(entry));
    }
    CInstallHelper& helper = *CInstallHelper::Instance();
    helper.WriteInfoLog(std::string(kTextUnfinishedRunRolledBack) + installDir_);
    // A record that names anything else is not the run's: it is left alone, and named.
    bool complete = true;
    std::erase_if(entries_, [&](const Entry& entry) {
        if (MayName(entry)) return false;
        helper.WriteErrorLog(std::string(entry.kind == 'C' ? kTextRollbackNotRemoved : kTextRollbackNotRestored) +
                             entry.path);
        complete = false;
        return true;
    });
    state_ = State::Held;
    return Rollback() && complete;
}

void RunJournal::Clear() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    state_ = State::Idle;
    installDir_.clear();
    installKey_.clear();
    spared_.clear();
    entries_.clear();
    created_.clear();
    noted_.clear();
    watched_.clear();
    nextBackup_ = 1;
}

void RunJournal::Record(Entry entry) {
    WriteEntry(entry);
    entries_.push_back(std::move(entry));
}

void RunJournal::WriteEntry(const Entry& entry) {
    if (!file_) return;
    const std::string line = EntryLine(entry.kind, entry.backup, entry.path);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

bool RunJournal::InsideCreated(const std::string& key) const {
    for (size_t cut = key.rfind('/'); cut != std::string::npos && cut > 0; cut = key.rfind('/', cut - 1))
        if (created_.count(key.substr(0, cut))) return true;
    return false;
}

void RunJournal::ListUncreated(const std::string& folder, std::vector<std::string>& paths) const {
    const auto entries = zv::win::FindFiles(WithBackslash(folder) + "*");
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (entry.name == "." || entry.name == "..") continue;
        const std::string path = WithBackslash(folder) + entry.name;
        const std::string key = Key(path);
        if (IsSpared(key) || created_.count(key)) continue;
        paths.push_back(path);
        if (entry.directory) ListUncreated(path, paths);
    }
}

std::string RunJournal::BackupPath(size_t number) const {
    return installDir_ + kJournalBackupFolder + "\\" + std::to_string(number);
}

bool RunJournal::MakeBackupFolder() const {
    const std::string folder = installDir_ + kJournalBackupFolder;
    if (!zv::win::IsDirectory(folder)) zv::win::CreateDirectory(folder);
    return zv::win::IsDirectory(folder);
}

void RunJournal::Discard() {
    const std::string dir = installDir_;
    Clear();
    if (dir.empty()) return;
    CInstallHelper& helper = *CInstallHelper::Instance();
    helper.DeleteOneFile(dir + kJournalFileName);
    helper.RemoveDirectoryTree(dir + kJournalBackupFolder);
}

bool RunJournal::Restore(const Entry& entry) const {
    if (entry.backup == 0) return false;  // no copy could be made
    const std::string backup = BackupPath(entry.backup);
    const std::string& path = entry.path;
    if (!zv::win::PathExists(backup)) return true;  // never moved away, or put back before
    CInstallHelper::Instance()->CreateParentFolders(path);
    if (zv::win::IsDirectory(backup) || zv::win::IsDirectory(path))
        return RemoveCreated(path) && zv::win::MoveFile(backup, path, false);
    if (zv::win::PathExists(path) && SameBytes(backup, path) &&
        zv::win::IsReadOnly(backup) == zv::win::IsReadOnly(path))
        return true;  // as it was: a file the run could not change
    if (zv::win::IsReadOnly(path)) zv::win::SetReadOnly(path, false);
    return zv::win::MoveFile(backup, path, true) || zv::win::CopyFile(backup, path);
}

bool RunJournal::RemoveCreated(const std::string& path) const {
    const std::string key = Key(path);
    // The folders above the install folder go after everything else, and only when they are empty.
    if (IsSpared(key) || IsBelow(installKey_, key) || !zv::win::PathExists(path)) return true;
    if (key == installKey_) {
        bool gone = true;
        std::vector<std::string> names;
        CInstallHelper::Instance()->FindFiles(installDir_ + "*", names);
        for (const auto& name : names)
            if (name != "." && name != "..") gone = RemoveCreated(installDir_ + name) && gone;
        return gone;
    }
    if (zv::win::IsDirectory(path)) {
        CInstallHelper::Instance()->RemoveDirectoryTree(path);
    } else {
        if (zv::win::IsReadOnly(path)) zv::win::SetReadOnly(path, false);
        zv::win::DeleteFile(path);
    }
    return !zv::win::PathExists(path);
}

void RunJournal::SetInstallDir(const std::string& installDir) {
    installDir_ = WithBackslash(installDir);
    installKey_ = Key(installDir_);
    // The install log of the run stays, and the journal's own files go only after everything else.
    spared_.clear();
    for (const char* name : {"installlog.txt", kJournalFileName, kJournalBackupFolder})
        spared_.push_back(Key(installDir_ + name));
}

bool RunJournal::IsSpared(const std::string& key) const {
    for (const auto& spared : spared_)
        if (key == spared) return true;
    return false;
}

// What a record read from the install folder may name: a path below the install folder or below the user's link
// folders, or a folder above the install folder that the run created.
bool RunJournal::MayName(const Entry& entry) const {
    const std::string key = Key(entry.path);
    if (IsBelow(key, installKey_) || (entry.kind == 'C' && (key == installKey_ || IsBelow(installKey_, key))))
        return true;
    CInstallHelper& helper = *CInstallHelper::Instance();
    std::string desktop, programs;
    helper.GetDesktopDir(desktop);
    helper.GetProgramsDir(programs);
    for (const std::string& folder : {desktop, programs})
        if (!folder.empty() && IsBelow(key, Key(folder))) return true;
    return false;
}
