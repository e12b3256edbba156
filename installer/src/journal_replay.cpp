#include "journal_replay.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "quillset/install_log.h"
#include "quillset/string_table.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::EntryKind;
using zv::win::FileIdentity;

constexpr size_t kCompareBlock = 65536;

// How one entry ended: taken back, left alone for good (it names what the run did not make), or left for a later
// start (a file in use).
enum class Outcome { Done, Refused, Retry };

Outcome Worse(Outcome a, Outcome b) {
    if (a == Outcome::Retry || b == Outcome::Retry) return Outcome::Retry;
    return a == Outcome::Refused || b == Outcome::Refused ? Outcome::Refused : Outcome::Done;
}

bool HasControlByte(std::string_view path) {
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A path as the log shows it: control bytes as \xNN.
std::string Printable(std::string_view path) {
    std::string out;
    for (unsigned char c : path) {
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
            continue;
        }
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02x", c);
        out += code;
    }
    return out;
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

class Replay {
public:
    explicit Replay(const JournalRecord& record);
    ReplayResult Run();

private:
    // Where an entry's path lies, and the folder below which no link may stand on its way.
    enum class Scope { Install, Level, Desktop, Programs, Spared, Outside };

    Scope ScopeOf(const JournalEntry& entry, const std::string& key) const;
    const std::string& BaseOf(Scope scope) const;
    Outcome Take(const JournalEntry& entry, const std::string& key, Scope scope);
    Outcome Restore(const JournalEntry& entry, const std::string& key, const std::string& base);
    Outcome RecreateFolder(const JournalEntry& entry, const std::string& key, const std::string& base);
    // Removes what stands at the path while it is what the run made there, a folder with everything in it.
    Outcome RemoveMade(const std::string& path, const std::string& key);
    Outcome RemoveMadeContents(const std::string& folder);
    bool IsMade(const std::string& key, const FileIdentity& identity) const;
    bool HoldsShortcut(const std::string& folderKey) const;
    bool IsSpared(const std::string& key) const;

    const JournalRecord& record_;
    std::string installDir_, installKey_, backupDir_;
    std::string desktop_, desktopKey_, programs_, programsKey_;
    std::set<std::string> shortcuts_;  // keys of the links of the run's shortcut list
    std::vector<std::string> spared_;  // keys of the install log and the kept copies' folder
    bool installFolderIsTheRuns_ = false;
    ReplayResult result_;
};

Replay::Replay(const JournalRecord& record) : record_(record) {
    installDir_ = WithBackslash(record.installDir);
    installKey_ = PathKey(installDir_);
    backupDir_ = installDir_ + kJournalBackupFolder;
    desktop_ = zv::win::DesktopFolder();
    programs_ = zv::win::ProgramsFolder();
    desktopKey_ = desktop_.empty() ? std::string() : PathKey(desktop_);
    programsKey_ = programs_.empty() ? std::string() : PathKey(programs_);
    for (const auto& entry : record.entries)
        if (entry.kind == kShortcut) shortcuts_.insert(PathKey(entry.path));
    spared_ = SparedKeys(installDir_);
    // The install folder must still be the one the run worked in: one put in its place holds nothing of the run.
    const FileIdentity folder = zv::win::IdentityOf(installDir_);
    auto made = record.made.find(installKey_);
    installFolderIsTheRuns_ =
        made != record.made.end() ? made->second.identity == folder : folder.kind == EntryKind::Folder;
}

ReplayResult Replay::Run() {
    // Latest first: what a folder received goes before the folder.
    for (auto entry = record_.entries.rbegin(); entry != record_.entries.rend(); ++entry) {
        if (entry->kind == kShortcut) continue;
        const std::string key = PathKey(entry->path);
        const Scope scope = ScopeOf(*entry, key);
        const Outcome outcome = Take(*entry, key, scope);
        if (outcome == Outcome::Done) continue;
        result_.complete = false;
        const std::string_view text = entry->kind == kCreated ? kTextRollbackNotRemoved : kTextRollbackNotRestored;
        WriteLogLine(kLogError, std::string(text) +
                                    Printable(HasControlByte(entry->path) ? entry->path : zv::win::ToWindowsPath(key)));
        if (outcome == Outcome::Retry) result_.left.push_back(*entry);
    }
    std::reverse(result_.left.begin(), result_.left.end());  // in the record's order again
    return std::move(result_);
}

Replay::Scope Replay::ScopeOf(const JournalEntry& entry, const std::string& key) const {
    if (HasControlByte(entry.path)) return Scope::Outside;
    if (key == installKey_ || IsBelowKey(installKey_, key)) return Scope::Level;
    if (IsBelowKey(key, installKey_)) {
        if (IsSpared(key)) return Scope::Spared;
        return installFolderIsTheRuns_ ? Scope::Install : Scope::Outside;
    }
    if (!desktopKey_.empty() && IsBelowKey(key, desktopKey_))
        return shortcuts_.count(key) && key.rfind('/') == desktopKey_.size() ? Scope::Desktop : Scope::Outside;
    if (!programsKey_.empty() && IsBelowKey(key, programsKey_))
        return shortcuts_.count(key) || (entry.kind == kCreated && HoldsShortcut(key)) ? Scope::Programs
                                                                                       : Scope::Outside;
    return Scope::Outside;
}

const std::string& Replay::BaseOf(Scope scope) const {
    if (scope == Scope::Desktop) return desktop_;
    if (scope == Scope::Programs) return programs_;
    return installDir_;
}

Outcome Replay::Take(const JournalEntry& entry, const std::string& key, Scope scope) {
    switch (scope) {
        case Scope::Spared:
            return Outcome::Done;
        case Scope::Outside:
            return Outcome::Refused;
        case Scope::Level: {
            // The install folder and the folders above it go only when empty, after everything else; what the run
            // made in the install folder goes now.
            if (entry.kind != kCreated) return Outcome::Refused;
            const FileIdentity current = zv::win::IdentityOf(entry.path);
            if (current.kind == EntryKind::None) return Outcome::Done;
            if (!IsMade(key, current)) return Outcome::Refused;
            return key == installKey_ ? RemoveMadeContents(installDir_) : Outcome::Done;
        }
        default:
            break;
    }
    const std::string& base = BaseOf(scope);
    if (!zv::win::IsPlainBelow(base, entry.path)) return Outcome::Refused;
    if (entry.kind == kCreated) return RemoveMade(entry.path, key);
    if (entry.kind == kKeptByEntry) return RecreateFolder(entry, key, base);
    return Restore(entry, key, base);
}

Outcome Replay::Restore(const JournalEntry& entry, const std::string& key, const std::string& base) {
    if (entry.backup == 0) return Outcome::Refused;  // no copy could be made
    const std::string copy = backupDir_ + "\\" + std::to_string(entry.backup);
    const FileIdentity kept = zv::win::IsPlainBelow(installDir_, copy) ? zv::win::IdentityOf(copy) : FileIdentity{};
    const FileIdentity current = zv::win::IdentityOf(entry.path);
    const bool folder = entry.identity.kind == EntryKind::Folder;
    // A folder recorded before its move that never moved stands where it was.
    if (folder && kept.kind == EntryKind::None && current == entry.identity) return Outcome::Done;
    if (kept != entry.identity) return Outcome::Refused;  // the copy is gone, or is not the one the run kept
    if (current.kind == EntryKind::None) {
        zv::win::CreateFolderLevels(base, entry.path);
        return zv::win::MoveFile(copy, entry.path, false) ? Outcome::Done : Outcome::Retry;
    }
    if (!folder && current.kind == EntryKind::File && SameBytes(copy, entry.path) &&
        zv::win::IsReadOnly(copy) == zv::win::IsReadOnly(entry.path)) {
        result_.spentCopies.push_back(entry.backup);  // as it was: a file the run could not change
        return Outcome::Done;
    }
    // Only what the run made gives way to the copy; anything else stays, and so does the copy.
    if (!IsMade(key, current)) return Outcome::Refused;
    if (folder || current.kind == EntryKind::Folder) {
        const Outcome removed = RemoveMade(entry.path, key);
        if (removed != Outcome::Done) return removed == Outcome::Retry ? Outcome::Retry : Outcome::Refused;
        return zv::win::MoveFile(copy, entry.path, false) ? Outcome::Done : Outcome::Retry;
    }
    if (current.kind == EntryKind::File && zv::win::IsReadOnly(entry.path)) zv::win::SetReadOnly(entry.path, false);
    return zv::win::MoveFile(copy, entry.path, true) ? Outcome::Done : Outcome::Retry;
}

Outcome Replay::RecreateFolder(const JournalEntry& entry, const std::string& key, const std::string& base) {
    const FileIdentity current = zv::win::IdentityOf(entry.path);
    if (current.kind == EntryKind::Folder) return Outcome::Done;
    if (current.kind != EntryKind::None) {
        if (!IsMade(key, current)) return Outcome::Refused;
        if (const Outcome removed = RemoveMade(entry.path, key); removed != Outcome::Done) return removed;
    }
    zv::win::CreateFolderLevels(base, entry.path);
    return zv::win::CreateDirectory(entry.path) ? Outcome::Done : Outcome::Retry;
}

Outcome Replay::RemoveMade(const std::string& path, const std::string& key) {
    const FileIdentity current = zv::win::IdentityOf(path);
    if (current.kind == EntryKind::None) return Outcome::Done;
    if (!IsMade(key, current)) return Outcome::Refused;
    if (current.kind == EntryKind::Folder) {
        if (const Outcome contents = RemoveMadeContents(path); contents != Outcome::Done) return contents;
        return zv::win::RemoveDirectory(path) ? Outcome::Done : Outcome::Retry;
    }
    if (current.kind == EntryKind::File && zv::win::IsReadOnly(path)) zv::win::SetReadOnly(path, false);
    return zv::win::DeleteFile(path) ? Outcome::Done : Outcome::Retry;
}

Outcome Replay::RemoveMadeContents(const std::string& folder) {
    Outcome outcome = Outcome::Done;
    const auto names = zv::win::FindFiles(WithBackslash(folder) + "*");
    if (!names) return outcome;
    for (const auto& name : *names) {
        if (name.name == "." || name.name == "..") continue;
        const std::string path = WithBackslash(folder) + name.name;
        const std::string key = PathKey(path);
        if (!IsSpared(key)) outcome = Worse(outcome, RemoveMade(path, key));
    }
    return outcome;
}

bool Replay::IsMade(const std::string& key, const FileIdentity& identity) const {
    auto made = record_.made.find(key);
    return made != record_.made.end() && made->second.identity == identity;
}

bool Replay::HoldsShortcut(const std::string& folderKey) const {
    auto below = shortcuts_.upper_bound(folderKey + '/');
    return below != shortcuts_.end() && IsBelowKey(*below, folderKey);
}

bool Replay::IsSpared(const std::string& key) const { return IsSparedKey(spared_, key); }

}  // namespace

ReplayResult ReplayRecord(const JournalRecord& record) { return Replay(record).Run(); }

void RemoveCreatedLevels(const JournalRecord& record) {
    std::set<std::string> levels;
    for (const auto& entry : record.entries)
        if (entry.kind == kCreated && !HasControlByte(entry.path)) levels.insert(PathKey(entry.path));
    std::string level = PathKey(WithBackslash(record.installDir));
    for (;;) {
        auto made = record.made.find(level);
        const std::string path = zv::win::ToWindowsPath(level);
        if (!levels.count(level) || made == record.made.end() || made->second.identity != zv::win::IdentityOf(path) ||
            !zv::win::RemoveDirectory(path))
            return;
        level = level.substr(0, level.rfind('/'));
    }
}
