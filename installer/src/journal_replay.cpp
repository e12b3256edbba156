#include "journal_replay.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "journal_store.h"
#include "quillset/install_log.h"
#include "quillset/string_table.h"
#include "zv/win/error.h"
#include "zv/win/held_folder.h"
#include "zv/win/path.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::EntryKind;
using zv::win::FileIdentity;
using zv::win::HeldFolder;
using zv::win::UniqueFd;

constexpr size_t kCompareBlock = 65536;
constexpr uint32_t kFolderMode = 0755;
constexpr uint32_t kPrivateFile = 0600;
// How many names beside a path are tried for a copy written anew, before the restore waits for a later start.
constexpr int kStagedNames = 100;

// How one entry ended: taken back, left alone for good (it names what the run did not make), or left for a later
// start (a file in use).
enum class Outcome { Done, Refused, Retry };

Outcome Worse(Outcome a, Outcome b) {
    if (a == Outcome::Retry || b == Outcome::Retry) return Outcome::Retry;
    return a == Outcome::Refused || b == Outcome::Refused ? Outcome::Refused : Outcome::Done;
}

// Reads up to a block, fewer bytes only at the end.
ssize_t ReadBlock(int fd, std::string& block) {
    size_t got = 0;
    while (got < block.size()) {
        const ssize_t n = read(fd, block.data() + got, block.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return n;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool SameBytes(const HeldFolder& folderA, const std::string& a, const HeldFolder& folderB, const std::string& b) {
    const UniqueFd fa = folderA.OpenForReading(a), fb = folderB.OpenForReading(b);
    if (!fa.IsOpen() || !fb.IsOpen()) return false;
    std::string ba(kCompareBlock, '\0'), bb(kCompareBlock, '\0');
    for (;;) {
        const ssize_t na = ReadBlock(fa.Get(), ba), nb = ReadBlock(fb.Get(), bb);
        if (na < 0 || na != nb || ba.compare(0, static_cast<size_t>(na), bb, 0, static_cast<size_t>(nb)) != 0)
            return false;
        if (static_cast<size_t>(na) < ba.size()) return true;
    }
}

class Replay {
public:
    Replay(const JournalRecord& record, JournalStore& store);
    ReplayResult Run();

private:
    // Where an entry's path lies, and the folder it is reached from.
    enum class Scope { Install, Level, Desktop, Programs, Spared, Outside };

    Scope ScopeOf(const JournalEntry& entry, const std::string& key) const;
    Outcome Take(const JournalEntry& entry, const std::string& key, Scope scope);
    Outcome TakeLevel(const JournalEntry& entry, const std::string& key);
    Outcome Restore(const JournalEntry& entry, const std::string& key, const HeldFolder& parent,
                    const std::string& name);
    // Something else stands at the copy's number: what a move brought into the store that was not what it recorded.
    // It goes back to the path while nothing stands there, and is set aside otherwise.
    Outcome ReturnStray(const JournalEntry& entry, const FileIdentity& stray, const HeldFolder& parent,
                        const std::string& name, const FileIdentity& current);
    // Whether what stands at the path is as the copy keeps it: a file with its bytes and read-only mark, a link with
    // its text.
    bool AsKept(const JournalEntry& entry, const FileIdentity& current, const HeldFolder& parent,
                const std::string& name) const;
    // Moves the copy to the path, in place of what the run made there, if anything.
    Outcome PutBack(const JournalEntry& entry, const std::string& key, const HeldFolder& parent,
                    const std::string& name, const FileIdentity& current);
    // For a copy on another volume: writes it anew beside the path under a temporary name, whole with its owner, mode
    // and times, and renames it to the path once what the run made there is gone.
    Outcome CopyBack(const JournalEntry& entry, const std::string& key, const HeldFolder& parent,
                     const std::string& name, const FileIdentity& current);
    // A name beside the path where nothing stands, for the copy written anew; none when every one tried is taken.
    std::optional<std::string> FreeStagedName(const std::string& key, const HeldFolder& parent) const;
    // Writes the copy anew under the name, recorded there as it is made; its identity, kind None when it could not be.
    FileIdentity Stage(const JournalEntry& entry, const std::string& path, const HeldFolder& parent,
                       const std::string& name);
    // Takes away what the replay wrote anew under the name, or leaves it, known as made, for a later start.
    void Discard(const std::string& path, const HeldFolder& parent, const std::string& name, const FileIdentity& made);
    // A folder the run took apart entry by entry stands again, with the owner, mode and times it had.
    Outcome RecreateFolder(const JournalEntry& entry, const std::string& key, const HeldFolder& parent,
                           const std::string& name);
    // Removes what stands at the name while it is what the run made there, a folder with everything in it.
    Outcome RemoveMade(const HeldFolder& parent, const std::string& name, const std::string& key);
    Outcome RemoveMadeContents(const HeldFolder& folder, const std::string& key);
    // Whether the link at the name of the run's own `key` has the text of a link copy kept for a path of its folder:
    // one that a restore was writing anew there.
    bool IsStagedLink(const std::string& key, const HeldFolder& parent, const std::string& name) const;
    // Whether what stands at the name is what the run made there: what its last identity names, or, where the run
    // named the path but recorded no identity yet (it was ended before it could), an empty file or folder, or a link
    // it was about to make; below the user's desktop and Start-menu folders that holds only for a name of the run's
    // own. What stands in a folder of the run at a path the record never named is not the run's.
    bool IsMade(const std::string& key, const FileIdentity& identity, const HeldFolder& parent,
                const std::string& name) const;
    // A copy the run kept of what stood at a path it cannot take back: set aside at once, named for what stands at the
    // path (nothing it can reach, or what is not the run's), and the entry is left alone while the copy stands among
    // the copies. Without one, the entry comes to `none`.
    Outcome Unreachable(const JournalEntry& entry, const std::string& key, Outcome none);
    // What stands at the path, not followed: below the install folder, the desktop or the Start-menu folder, reached
    // from that folder a level at a time and never through a link; any other path from its own folder. The folder it
    // starts from is opened by its path, whose last level is no link but whose levels above it may be. Nothing where
    // a level on the way is missing, a link or no folder; something else for a path with a zero byte.
    FileIdentity StandingAt(const std::string& key) const;
    // Copies begun that no entry keeps: one of what still stands at its path as it stood is the run's and goes, any
    // other may be someone's only copy and is set aside.
    void SettleCopying();
    // Logs an entry left alone.
    void Leave(std::string_view text, const std::string& path);
    // Whether the packages' programs ran where the path lies: what stands there may be theirs.
    bool ProgramsRanAt(const std::string& key) const;
    // Whether what stands at the path stood there before the programs ran, not the run's: by its path or, moved
    // since, by its identity.
    bool Stood(const std::string& key, const FileIdentity& identity) const;
    // Sets aside in the store what the programs made or changed at the name, the path `key`.
    Outcome SetAside(const HeldFolder& parent, const std::string& name, const std::string& key);
    // Sets aside what the programs made below the held folder at paths the record does not name.
    Outcome SetAsideNew(const HeldFolder& folder, const std::string& key);

    const JournalRecord& record_;
    JournalStore& store_;
    std::string installDir_, installKey_, spared_, desktopKey_, programsKey_;
    HeldFolder install_, desktop_, programs_;  // the install folder only while it is the one the run worked in
    std::set<std::string> shortcuts_;          // keys of the links of the run's shortcut list
    std::set<std::string> keptByEntry_;        // keys of the folders the run kept entry by entry
    std::set<std::string> named_;              // keys of the paths the record's entries name
    std::set<std::string> stood_;              // keys of what stood there before the programs ran
    std::set<std::tuple<uint64_t, uint64_t, int64_t>> stoodIdentities_;  // volume, index and time of making of it
    std::map<uint64_t, FileIdentity> copiedFrom_;  // by copy number: what stood at its path as it was copied
    bool programsRan_ = false;
    // A record without the mark that the programs ran, whose keeping for them shows they were about to: the paths it
    // kept for them, which they may have changed.
    std::set<std::string> keptForPrograms_;
    ReplayResult result_;
};

// What names a file, folder or link however it moved: its volume, index and time of making.
std::tuple<uint64_t, uint64_t, int64_t> Lasting(const FileIdentity& identity) {
    const FileIdentity lasting = zv::win::WritingIdentity(identity);
    return {lasting.volume, lasting.index, lasting.makeTime};
}

Replay::Replay(const JournalRecord& record, JournalStore& store) : record_(record), store_(store) {
    installDir_ = WithBackslash(record.installDir);
    installKey_ = PathKey(installDir_);
    spared_ = PathKey(installDir_ + std::string(kInstallLogName));
    for (auto [base, key, folder] : {std::tuple{zv::win::DesktopFolder(), &desktopKey_, &desktop_},
                                     std::tuple{zv::win::ProgramsFolder(), &programsKey_, &programs_}}) {
        if (base.empty()) continue;
        *key = PathKey(base);
        *folder = HeldFolder::Open(base);
    }
    for (const auto& entry : record.entries) {
        if (entry.kind == kProgramsRun) {
            programsRan_ = true;
            continue;
        }
        if (entry.kind == kStood) {
            stood_.insert(PathKey(entry.path));
            stoodIdentities_.insert(Lasting(entry.identity));
            continue;
        }
        named_.insert(PathKey(entry.path));
        if (entry.kind == kShortcut) shortcuts_.insert(PathKey(entry.path));
        if (entry.kind == kKeptByEntry) keptByEntry_.insert(PathKey(entry.path));
    }
    // A record of the previous version has no mark, but the programs' way back shows that they were about to run: from
    // the first folder of the install folder kept with its owner, mode and times on, it kept every path there for them.
    bool keptForPrograms = false;
    for (const auto& entry : record.entries) {
        if (programsRan_) break;
        const std::string key = PathKey(entry.path);
        if (!IsBelowKey(key, installKey_) || key == spared_) continue;
        keptForPrograms = keptForPrograms || (entry.kind == kKeptByEntry && entry.attributes);
        if (keptForPrograms && entry.kind == kKept) keptForPrograms_.insert(key);
    }
    for (const auto& copying : record.copying) copiedFrom_[copying.number] = copying.identity;
    // The install folder must still be the one the run worked in: one put in its place holds nothing of the run.
    install_ = HeldFolder::Open(installDir_);
    auto made = record.made.find(installKey_);
    if (install_.IsOpen() && made != record.made.end() && !zv::win::StillIs(made->second.identity, install_.Identity()))
        install_ = HeldFolder();
}

ReplayResult Replay::Run() {
    SettleCopying();
    // What the programs made where the record names nothing goes first, so that the folders of the run hold only
    // what the record knows.
    if (programsRan_ && install_.IsOpen() && SetAsideNew(install_, installKey_) != Outcome::Done) {
        result_.complete = false;
        result_.programsSettled = false;
    }
    // Latest first: what a folder received goes before the folder.
    for (auto entry = record_.entries.rbegin(); entry != record_.entries.rend(); ++entry) {
        if (entry->kind == kShortcut || entry->kind == kStood || entry->kind == kProgramsRun) continue;
        const std::string key = PathKey(entry->path);
        const Outcome outcome = Take(*entry, key, ScopeOf(*entry, key));
        if (outcome == Outcome::Done) continue;
        result_.complete = false;
        Leave(entry->kind == kCreated ? kTextRollbackNotRemoved : kTextRollbackNotRestored, entry->path);
        if (outcome == Outcome::Retry) result_.left.push_back(*entry);
    }
    std::reverse(result_.left.begin(), result_.left.end());  // in the record's order again
    return std::move(result_);
}

void Replay::Leave(std::string_view text, const std::string& path) {
    const std::string line = std::string(text) + ShownPath(path);
    WriteLogLine(kLogError, line);
    if (result_.firstLeft.empty()) result_.firstLeft = line;
}

bool Replay::ProgramsRanAt(const std::string& key) const {
    return programsRan_ && IsBelowKey(key, installKey_) && key != spared_;
}

bool Replay::Stood(const std::string& key, const FileIdentity& identity) const {
    return stood_.count(key) || stoodIdentities_.count(Lasting(identity));
}

Outcome Replay::SetAside(const HeldFolder& parent, const std::string& name, const std::string& key) {
    return store_.SetAsideFrom(parent, name, zv::win::ToWindowsPath(key), kWhyChangedByPrograms) ? Outcome::Done
                                                                                                 : Outcome::Retry;
}

Outcome Replay::SetAsideNew(const HeldFolder& folder, const std::string& key) {
    const auto names = folder.Names();
    if (!names) return Outcome::Retry;
    Outcome outcome = Outcome::Done;
    for (const auto& name : *names) {
        const std::string child = key + '/' + name;
        if (child == spared_) continue;
        const FileIdentity identity = folder.IdentityOf(name);
        if (named_.count(child) || record_.made.count(child) || stood_.count(child)) {
            if (identity.kind != EntryKind::Folder) continue;
            const HeldFolder below = folder.Folder(name);
            outcome = Worse(outcome, below.IsOpen() ? SetAsideNew(below, child) : Outcome::Retry);
            continue;
        }
        // What stood before the programs ran and moved since is not theirs: it stays where it stands.
        if (!Stood(child, identity)) outcome = Worse(outcome, SetAside(folder, name, child));
    }
    return outcome;
}

void Replay::SettleCopying() {
    std::set<uint64_t> kept;
    for (const auto& entry : record_.entries)
        if (entry.backup != 0) kept.insert(entry.backup);
    for (const auto& copying : record_.copying) {
        if (kept.count(copying.number)) continue;
        const std::string key = PathKey(copying.path);
        const auto reach = ScopeOf({kKept, 0, {}, copying.path}, key) == Scope::Install
                               ? zv::win::GoBelow(install_, std::string_view(key).substr(installKey_.size() + 1))
                               : std::nullopt;
        const bool asItWas = reach && zv::win::StillIs(copying.identity, reach->parent.IdentityOf(reach->name));
        if (asItWas && store_.DropUnkept(copying.number)) continue;
        const FileIdentity copy =
            store_.Copies().IsOpen() ? store_.Copies().IdentityOf(std::to_string(copying.number)) : FileIdentity{};
        if (copy.kind != EntryKind::None)
            result_.refused.push_back({{copying.number, copy}, copying.path, kWhyChangedWhileCopied});
    }
}

Replay::Scope Replay::ScopeOf(const JournalEntry& entry, const std::string& key) const {
    if (HasControlByte(entry.path)) return Scope::Outside;
    if (key == installKey_ || IsBelowKey(installKey_, key)) return Scope::Level;
    if (IsBelowKey(key, installKey_)) {
        if (key == spared_) return Scope::Spared;
        return install_.IsOpen() ? Scope::Install : Scope::Outside;
    }
    // What the run made, or the replay wrote anew, under a name of its own there goes where that path is taken back.
    const bool staged = entry.kind == kCreated && IsOwnName(key);
    if (!desktopKey_.empty() && IsBelowKey(key, desktopKey_))
        return (shortcuts_.count(key) || staged) && key.rfind('/') == desktopKey_.size() ? Scope::Desktop
                                                                                         : Scope::Outside;
    // A Start-menu folder the run made is named before it is made, and goes while it is empty.
    if (!programsKey_.empty() && IsBelowKey(key, programsKey_))
        return shortcuts_.count(key) || entry.kind == kCreated ? Scope::Programs : Scope::Outside;
    return Scope::Outside;
}

Outcome Replay::Take(const JournalEntry& entry, const std::string& key, Scope scope) {
    if (scope == Scope::Spared) return Outcome::Done;
    // Where nothing stands at the path of an entry the replay may not act on, there is nothing to take back, unless
    // the run kept a copy of what stood there.
    auto leftAlone = [&] {
        return Unreachable(entry, key, StandingAt(key).kind == EntryKind::None ? Outcome::Done : Outcome::Refused);
    };
    if (scope == Scope::Outside) return leftAlone();
    if (scope == Scope::Level) return TakeLevel(entry, key);
    const HeldFolder& base = scope == Scope::Install ? install_ : scope == Scope::Desktop ? desktop_ : programs_;
    const std::string& baseKey = scope == Scope::Install   ? installKey_
                                 : scope == Scope::Desktop ? desktopKey_
                                                           : programsKey_;
    if (!base.IsOpen()) return leftAlone();
    // Only a folder that the run took apart entry by entry is made again on the way to what it held.
    auto mayMake = [&](std::string_view level) { return keptByEntry_.count(baseKey + '/' + std::string(level)) > 0; };
    const auto reach =
        zv::win::GoBelow(base, std::string_view(key).substr(baseKey.size() + 1),
                         entry.kind == kCreated ? nullptr : std::function<bool(std::string_view)>(mayMake));
    if (!reach) {
        // Nothing the run made stands below a level that is gone.
        const bool gone = zv::win::GetLastError() == zv::win::kErrorPathNotFound;
        return Unreachable(entry, key, entry.kind == kCreated && gone ? Outcome::Done : Outcome::Refused);
    }
    if (entry.kind == kCreated) return RemoveMade(reach->parent, reach->name, key);
    if (entry.kind == kKeptByEntry) return RecreateFolder(entry, key, reach->parent, reach->name);
    return Restore(entry, key, reach->parent, reach->name);
}

Outcome Replay::TakeLevel(const JournalEntry& entry, const std::string& key) {
    // The install folder and the folders above it go only when empty, after everything else; what the run made in
    // the install folder goes now.
    if (entry.kind != kCreated) return Unreachable(entry, key, Outcome::Refused);
    const size_t cut = key.rfind('/');
    const HeldFolder parent = HeldFolder::OpenLinux(cut == 0 ? "/" : key.substr(0, cut));
    const std::string name = key.substr(cut + 1);
    const FileIdentity current = parent.IsOpen() ? parent.IdentityOf(name) : FileIdentity{};
    if (current.kind == EntryKind::None) return Outcome::Done;
    if (!IsMade(key, current, parent, name)) return Outcome::Refused;
    return key == installKey_ && install_.IsOpen() ? RemoveMadeContents(install_, installKey_) : Outcome::Done;
}

Outcome Replay::Unreachable(const JournalEntry& entry, const std::string& key, Outcome none) {
    if (entry.kind != kKept || entry.backup == 0) return none;
    const HeldFolder& copies = store_.Copies();
    if (!copies.IsOpen()) return Outcome::Retry;
    const FileIdentity copy = copies.IdentityOf(std::to_string(entry.backup));
    // No copy: the entry never came to be, or its copy is back already.
    if (copy.kind == EntryKind::None) return none;
    if (IsKeptCopy(copy, entry.identity)) {
        const bool stands = StandingAt(key).kind != EntryKind::None;
        result_.refused.push_back(
            {{entry.backup, entry.identity}, entry.path, stands ? kWhyNotTheRuns : kWhyPathUnreachable});
    } else {
        result_.refused.push_back({{entry.backup, copy}, entry.path, kWhyNotWhatMoved});
    }
    return Outcome::Refused;
}

FileIdentity Replay::StandingAt(const std::string& key) const {
    // A zero byte would cut the path short at another one: what the path names cannot be told.
    if (key.find('\0') != std::string::npos) return {EntryKind::Other};
    for (const std::string& base : {installKey_, desktopKey_, programsKey_}) {
        if (base.empty() || !IsBelowKey(key, base)) continue;
        const HeldFolder folder = HeldFolder::OpenLinux(base);
        const auto reach =
            folder.IsOpen() ? zv::win::GoBelow(folder, std::string_view(key).substr(base.size() + 1)) : std::nullopt;
        return reach ? reach->parent.IdentityOf(reach->name) : FileIdentity{};
    }
    const size_t cut = key.rfind('/');
    const HeldFolder parent = HeldFolder::OpenLinux(cut == 0 ? "/" : key.substr(0, cut));
    return parent.IsOpen() ? parent.IdentityOf(key.substr(cut + 1)) : FileIdentity{};
}

Outcome Replay::Restore(const JournalEntry& entry, const std::string& key, const HeldFolder& parent,
                        const std::string& name) {
    if (entry.backup == 0) return Outcome::Refused;  // no copy could be made
    const HeldFolder& copies = store_.Copies();
    if (!copies.IsOpen()) return Outcome::Retry;
    const FileIdentity kept = copies.IdentityOf(std::to_string(entry.backup));
    const FileIdentity current = parent.IdentityOf(name);
    // Nothing to put back: back already, or never moved away (the move was not made, or was undone as what it moved
    // was not what it recorded). Only something of the run's standing there tells that the copy is missing.
    if (kept.kind == EntryKind::None)
        return current.kind != EntryKind::None && IsMade(key, current, parent, name) ? Outcome::Refused : Outcome::Done;
    if (!IsKeptCopy(kept, entry.identity)) return ReturnStray(entry, kept, parent, name, current);
    // Where the programs ran, anything but what stood there untouched gives way to the copy, set aside in the store.
    if (current.kind != EntryKind::None && !IsMade(key, current, parent, name) &&
        (ProgramsRanAt(key) || keptForPrograms_.count(key))) {
        const auto copied = copiedFrom_.find(entry.backup);
        if (copied != copiedFrom_.end() && zv::win::StillIs(copied->second, current)) {
            result_.spent.push_back({entry.backup, entry.identity});  // it stands as it was copied
            return Outcome::Done;
        }
        if (const Outcome aside = SetAside(parent, name, key); aside != Outcome::Done) return aside;
        return copies.Identity().volume == parent.Identity().volume ? PutBack(entry, key, parent, name, {})
                                                                    : CopyBack(entry, key, parent, name, {});
    }
    // Only what the run made gives way to the copy, even with the same bytes: the copy comes back with its owner, mode
    // and times. Anything else stays, and so does the copy, set aside, unless it is as the copy keeps it.
    if (current.kind != EntryKind::None && !IsMade(key, current, parent, name)) {
        if (AsKept(entry, current, parent, name)) {
            result_.spent.push_back({entry.backup, entry.identity});  // as it was: a file the run could not change
            return Outcome::Done;
        }
        result_.refused.push_back({{entry.backup, entry.identity}, entry.path, kWhyNotTheRuns});
        return Outcome::Refused;
    }
    return copies.Identity().volume == parent.Identity().volume ? PutBack(entry, key, parent, name, current)
                                                                : CopyBack(entry, key, parent, name, current);
}

Outcome Replay::ReturnStray(const JournalEntry& entry, const FileIdentity& stray, const HeldFolder& parent,
                            const std::string& name, const FileIdentity& current) {
    if (current.kind == EntryKind::None && store_.Copies().Rename(std::to_string(entry.backup), parent, name, false))
        return parent.Sync() ? Outcome::Done : Outcome::Retry;
    result_.refused.push_back({{entry.backup, stray}, entry.path, kWhyNotWhatMoved});
    return Outcome::Refused;
}

bool Replay::AsKept(const JournalEntry& entry, const FileIdentity& current, const HeldFolder& parent,
                    const std::string& name) const {
    const HeldFolder& copies = store_.Copies();
    const std::string copy = std::to_string(entry.backup);
    if (entry.identity.kind == EntryKind::File)
        return current.kind == EntryKind::File && SameBytes(copies, copy, parent, name) &&
               copies.IsReadOnly(copy) == parent.IsReadOnly(name);
    if (entry.identity.kind != EntryKind::Link || current.kind != EntryKind::Link) return false;
    const auto text = copies.LinkText(copy);
    return text && text == parent.LinkText(name);
}

Outcome Replay::PutBack(const JournalEntry& entry, const std::string& key, const HeldFolder& parent,
                        const std::string& name, const FileIdentity& current) {
    // What the run made goes first: a start ended in between finds nothing there and puts the copy back.
    if (current.kind != EntryKind::None) {
        const Outcome removed = RemoveMade(parent, name, key);
        if (removed != Outcome::Done) return removed == Outcome::Retry ? Outcome::Retry : Outcome::Refused;
    }
    // Durable before a record that no longer names the copy stands.
    if (store_.Copies().Rename(std::to_string(entry.backup), parent, name, false))
        return parent.Sync() ? Outcome::Done : Outcome::Retry;
    return zv::win::GetLastError() == zv::win::kErrorNotSameDevice ? CopyBack(entry, key, parent, name, {})
                                                                   : Outcome::Retry;
}

Outcome Replay::CopyBack(const JournalEntry& entry, const std::string& key, const HeldFolder& parent,
                         const std::string& name, const FileIdentity& current) {
    // A folder goes to another volume entry by entry, and nothing else is kept there.
    if (entry.identity.kind != EntryKind::File && entry.identity.kind != EntryKind::Link) return Outcome::Refused;
    const auto free = FreeStagedName(key, parent);
    if (!free) return Outcome::Retry;
    const std::string& staged = *free;
    const std::string stagedPath = zv::win::ToWindowsPath(key.substr(0, key.rfind('/') + 1) + staged);
    const FileIdentity copy = Stage(entry, stagedPath, parent, staged);
    if (copy.kind == EntryKind::None) return Outcome::Retry;
    // At every moment the path holds what the run made there, nothing, or the user's whole file.
    Outcome outcome = current.kind == EntryKind::None ? Outcome::Done : RemoveMade(parent, name, key);
    if (outcome == Outcome::Done && !(parent.Rename(staged, parent, name, false) && parent.Sync()))
        outcome = Outcome::Retry;
    // What moved must be the copy written anew: anything put under its name in between goes back there.
    if (outcome == Outcome::Done &&
        zv::win::WritingIdentity(parent.IdentityOf(name)) != zv::win::WritingIdentity(copy)) {
        // What cannot go back stays at the path; the copy written anew, wherever it went, is not known any more.
        if (!parent.Rename(name, parent, staged, false) || !parent.Sync()) return Outcome::Retry;
        outcome = Outcome::Retry;
    }
    if (outcome == Outcome::Done) {
        // Durable in its place before the record that stops naming the copy drops it.
        result_.spent.push_back({entry.backup, entry.identity});
        return outcome;
    }
    Discard(stagedPath, parent, staged, copy);
    return outcome == Outcome::Retry ? Outcome::Retry : Outcome::Refused;
}

std::optional<std::string> Replay::FreeStagedName(const std::string& key, const HeldFolder& parent) const {
    for (int tried = 0; tried < kStagedNames; ++tried) {
        const auto unguessed = UnguessedPart();
        if (!unguessed) break;
        const std::string name = std::string(kStagedName) + *unguessed;
        if (parent.IdentityOf(name).kind == EntryKind::None) return name;
        // Not the replay's: it stays as it is, and the log says what stood in the way.
        WriteLogLine(kLogError, std::string(kTextStagedNameTaken) +
                                    Printable(zv::win::ToWindowsPath(key.substr(0, key.rfind('/') + 1) + name)));
    }
    return std::nullopt;
}

FileIdentity Replay::Stage(const JournalEntry& entry, const std::string& path, const HeldFolder& parent,
                           const std::string& name) {
    const HeldFolder& copies = store_.Copies();
    const std::string copy = std::to_string(entry.backup);
    // Recorded before it is made, as a path where something is about to be made: a later start takes it away.
    if (parent.IdentityOf(name).kind != EntryKind::None ||
        !store_.Append(EntryLine({kCreated, 0, {}, path}) + MadeLine({path, kMaking}), true))
        return {};
    if (entry.identity.kind == EntryKind::Link) {
        if (!parent.MakeLinkLike(name, copies, copy)) return {};
        // Known as made as soon as it stands, so that a later start takes it away. Only a link with the copy's text is
        // the one just made: anything else put there meanwhile stays, and so does the entry.
        const FileIdentity made = parent.IdentityOf(name);
        if (made.kind != EntryKind::Link || parent.LinkText(name) != copies.LinkText(copy)) return {};
        if (store_.Append(MadeLine({path, made}), true)) return made;
        Discard(path, parent, name, made);
        return {};
    }
    const UniqueFd source = copies.OpenForReading(copy);
    UniqueFd target = source.IsOpen() ? parent.CreateFile(name, kPrivateFile) : UniqueFd();
    if (!target.IsOpen()) return {};
    // Known as made before its bytes are written, so that a later start takes a part of it away.
    const FileIdentity made = zv::win::WritingIdentity(zv::win::IdentityOfDescriptor(target.Get()));
    if (store_.Append(MadeLine({path, made}), true) && zv::win::CopyBytes(source.Get(), target.Get()) &&
        zv::win::CopyAttributes(source.Get(), target.Get()) && zv::win::SyncFile(target.Get()))
        return made;
    Discard(path, parent, name, made);
    return {};
}

void Replay::Discard(const std::string& path, const HeldFolder& parent, const std::string& name,
                     const FileIdentity& made) {
    const FileIdentity current = parent.IdentityOf(name);
    if (current.kind == EntryKind::None || (zv::win::StillIs(made, current) && parent.Remove(name))) return;
    result_.complete = false;
    Leave(kTextRollbackNotRemoved, path);
    result_.left.push_back({kCreated, 0, {}, path});
    result_.made.push_back({path, made});
}

Outcome Replay::RecreateFolder(const JournalEntry& entry, const std::string& key, const HeldFolder& parent,
                               const std::string& name) {
    const FileIdentity current = parent.IdentityOf(name);
    if (current.kind != EntryKind::Folder && current.kind != EntryKind::None)
        if (const Outcome removed = RemoveMade(parent, name, key); removed != Outcome::Done) return removed;
    if (current.kind != EntryKind::Folder && !parent.MakeFolder(name, kFolderMode)) return Outcome::Retry;
    if (!entry.attributes) return Outcome::Done;
    const HeldFolder folder = parent.Folder(name);
    const auto now = folder.IsOpen() ? zv::win::AttributesOf(folder.Descriptor()) : std::nullopt;
    if (!now) return Outcome::Retry;
    // Only a folder of the installer's, made by the run or on the way back, takes them, or one that is the owner's
    // already: a folder another user made there meanwhile stays as they made it.
    if (now->owner != geteuid() && now->owner != entry.attributes->owner) return Outcome::Done;
    return zv::win::SetAttributes(folder.Descriptor(), *entry.attributes) && folder.Sync() ? Outcome::Done
                                                                                           : Outcome::Retry;
}

Outcome Replay::RemoveMade(const HeldFolder& parent, const std::string& name, const std::string& key) {
    const FileIdentity current = parent.IdentityOf(name);
    if (current.kind == EntryKind::None) return Outcome::Done;
    // What the programs made or changed in place of the run's own is theirs: set aside, never removed.
    if (!IsMade(key, current, parent, name))
        return ProgramsRanAt(key) && !Stood(key, current) ? SetAside(parent, name, key) : Outcome::Refused;
    if (current.kind == EntryKind::Folder) {
        const HeldFolder folder = parent.Folder(name);
        if (!folder.IsOpen() || folder.Identity() != current) return Outcome::Refused;
        if (const Outcome contents = RemoveMadeContents(folder, key); contents != Outcome::Done) return contents;
        return parent.RemoveFolder(name) ? Outcome::Done : Outcome::Retry;
    }
    // A read-only mark keeps no file of the run: its mark is left as it is, for a start ended in between.
    return parent.Remove(name) ? Outcome::Done : Outcome::Retry;
}

Outcome Replay::RemoveMadeContents(const HeldFolder& folder, const std::string& key) {
    Outcome outcome = Outcome::Done;
    const auto names = folder.Names();
    if (!names) return Outcome::Retry;
    for (const auto& name : *names) {
        const std::string child = key + '/' + name;
        if (child != spared_) outcome = Worse(outcome, RemoveMade(folder, name, child));
    }
    return outcome;
}

bool Replay::IsStagedLink(const std::string& key, const HeldFolder& parent, const std::string& name) const {
    const size_t cut = key.rfind('/');
    if (!std::string_view(key).substr(cut + 1).starts_with(kStagedName)) return false;
    const auto text = parent.LinkText(name);
    const HeldFolder& copies = store_.Copies();
    if (!text || !copies.IsOpen()) return false;
    for (const auto& entry : record_.entries) {
        if (entry.kind != kKept || entry.backup == 0 || entry.identity.kind != EntryKind::Link) continue;
        const std::string kept = PathKey(entry.path);
        if (kept.compare(0, cut + 1, key, 0, cut + 1) == 0 && kept.find('/', cut + 1) == std::string::npos &&
            copies.LinkText(std::to_string(entry.backup)) == text)
            return true;
    }
    return false;
}

bool Replay::IsMade(const std::string& key, const FileIdentity& identity, const HeldFolder& parent,
                    const std::string& name) const {
    auto made = record_.made.find(key);
    const bool making =
        made != record_.made.end() && (made->second.identity == kMaking || made->second.identity == kMakingFolder);
    if (made != record_.made.end() && !making) return zv::win::StillIs(made->second.identity, identity);
    if (made == record_.made.end() && !named_.count(key)) return false;
    // Below the user's desktop and Start-menu folders what the run makes has its identity in the record before it
    // stands at its path: without one, only what the run was about to make under a name of its own is the run's, the
    // empty folder, the empty file of the run's owner (where the volume makes no file without a name, and where a
    // restore writes a copy anew, a file stands under that name before its identity is recorded), or the link a
    // restore writes anew there, with the text of a link it keeps for that folder.
    const bool usersFolder = (!desktopKey_.empty() && IsBelowKey(key, desktopKey_)) ||
                             (!programsKey_.empty() && IsBelowKey(key, programsKey_));
    if (usersFolder) {
        const bool aside = IsOwnName(key) && making;
        const bool folderAside = aside && made->second.identity == kMakingFolder && identity.kind == EntryKind::Folder;
        const bool fileAside = aside && made->second.identity == kMaking && identity.kind == EntryKind::File &&
                               parent.OwnerOf(name) == geteuid();
        const bool linkAside = aside && made->second.identity == kMaking && identity.kind == EntryKind::Link &&
                               IsStagedLink(key, parent, name);
        if (!folderAside && !fileAside && !linkAside) return false;
    }
    if (identity.kind == EntryKind::File) return identity.size == 0;
    if (identity.kind == EntryKind::Link) return made != record_.made.end();
    if (identity.kind != EntryKind::Folder) return false;
    const HeldFolder folder = parent.Folder(name);
    const auto names = folder.IsOpen() ? folder.Names() : std::nullopt;
    return names && names->empty();
}

}  // namespace

ReplayResult ReplayRecord(const JournalRecord& record, JournalStore& store) { return Replay(record, store).Run(); }

void RemoveCreatedLevels(const JournalRecord& record) {
    std::set<std::string> levels;
    for (const auto& entry : record.entries)
        if (entry.kind == kCreated && !HasControlByte(entry.path)) levels.insert(PathKey(entry.path));
    std::string level = PathKey(WithBackslash(record.installDir));
    for (;;) {
        auto made = record.made.find(level);
        const size_t cut = level.rfind('/');
        if (!levels.count(level) || cut == std::string::npos || cut == 0) return;
        const HeldFolder parent = HeldFolder::OpenLinux(level.substr(0, cut));
        const std::string name = level.substr(cut + 1);
        // Without its identity (an installer ended as it made the folder) an empty folder goes, like any other.
        const bool known = made == record.made.end() || made->second.identity == kMaking ||
                           zv::win::StillIs(made->second.identity, parent.IdentityOf(name));
        if (!parent.IsOpen() || !known || !parent.RemoveFolder(name)) return;
        level.resize(cut);
    }
}
