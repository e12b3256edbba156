#include "quillset/run_journal.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "folder_check_text.h"
#include "journal_record.h"
#include "journal_replay.h"
#include "journal_store.h"
#include "quillset/globals.h"
#include "quillset/install_log.h"
#include "quillset/string_table.h"
#include "registry_way_back.h"
#include "zv/win/error.h"
#include "zv/win/path.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::EntryKind;
using zv::win::HeldFolder;

constexpr uint32_t kFolderMode = 0755;
// How many names of the run's own are tried beside a path before nothing is made there.
constexpr int kAsideNames = 100;

// What names a file, folder or link however it is moved or written: its volume, index and time of making.
RunJournal::StableIdentity StableKey(const zv::win::FileIdentity& identity) {
    const zv::win::FileIdentity stable = zv::win::WritingIdentity(identity);
    return {stable.volume, stable.index, stable.makeTime};
}

// The path of a name in the folder of `path`.
std::string Beside(const std::string& path, const std::string& name) {
    const std::string key = PathKey(path);
    return zv::win::ToWindowsPath(key.substr(0, key.rfind('/') + 1) + name);
}

// Why the store of the install folder, or the folder, could not be opened and locked, into the log of the install
// folder, unless another installer holds the folder: its log gets nothing, but where this installer opened it.
std::string LogNotOpened(JournalStore::Opened opened, const zv::win::FolderCheck& failed,
                         const std::string& installDir) {
    std::string why = NotOpenedText(opened, installDir, failed, false);
    if (opened == JournalStore::Opened::Busy)
        WriteErrorLineIfOpen(why);
    else
        WriteLogLine(kLogError, why);
    return why;
}

// Whether a rollback may act in the install folder; the log names the folder that keeps it from doing so.
bool MayTakeBack(const std::string& installDir, std::string& why) {
    const std::string exposed = ExposedFolder(installDir);
    if (exposed.empty()) return true;
    why = std::string(kTextRollbackBlocked) + exposed;
    WriteLogLine(kLogError, why);
    return false;
}

// A record that could not be rewritten or removed: the log names it.
bool RecordNotUpdated(const JournalStore& store, std::string& why) {
    why = std::string(kTextRecordNotUpdated) + JournalStore::RecordPath(store.InstallDir());
    WriteLogLine(kLogError, why);
    return false;
}

// Whether an entry names the install folder or a folder above it.
bool IsLevel(const JournalRecord& record, const JournalEntry& entry) {
    const std::string key = PathKey(entry.path), installKey = PathKey(WithBackslash(record.installDir));
    return key == installKey || IsBelowKey(installKey, key);
}

// Takes a run back by its record, then puts in the record's place what a later start may still take back, with the
// copies no longer needed, and drops those; with nothing left, the folders the run made down to its install folder
// go, then the record. True when nothing of the run stayed; otherwise `why` gets the log's text of the first entry
// left alone, or of the step that failed. The caller has checked that it may act in the install folder (MayTakeBack).
bool TakeBack(JournalStore& store, const JournalRecord& record, std::string& why) {
    // The services the run made stop, and its registry values come back, before its files go back.
    std::string registryWhy;
    const bool registryBack = RegistryWayBack::TakeBack(record.registry, registryWhy);
    ReplayResult result = ReplayRecord(record, store);
    why = result.firstLeft.empty() ? registryWhy : result.firstLeft;
    JournalRecord next{record.installDir, record.productKey};
    next.drops = record.drops;
    next.drops.insert(next.drops.end(), result.spent.begin(), result.spent.end());
    // What could not be put back in the registry stays in the record, for a later start to take back.
    if (!registryBack) next.registry = record.registry;
    const bool finished = result.left.empty() && result.programsSettled && registryBack;
    next.ended = finished;
    for (const auto& entry : record.entries)
        // A run that ended keeps the folders it made down to the install folder, for a start ended before they went.
        if (finished ? entry.kind == kCreated && IsLevel(record, entry) : entry.kind == kShortcut)
            next.entries.push_back(entry);
    if (!finished) {
        // What a later start takes back after the packages' programs ran is still told from what stood before them:
        // what stood there then, and what the run kept there and this take-back put back, which is no program's.
        const std::string installKey = PathKey(WithBackslash(record.installDir));
        std::set<std::string> left;
        for (const auto& entry : result.left) left.insert(PathKey(entry.path));
        for (const auto& entry : record.entries) {
            const std::string key = PathKey(entry.path);
            if (entry.kind == kStood || entry.kind == kProgramsRun)
                next.entries.push_back(entry);
            else if ((entry.kind == kKept || entry.kind == kKeptByEntry) && IsBelowKey(key, installKey) &&
                     !left.count(key))
                next.entries.push_back({kStood, 0, entry.identity, entry.path});
        }
        next.entries.insert(next.entries.end(), result.left.begin(), result.left.end());
    }
    for (const auto& made : result.made) next.made[PathKey(made.path)] = made;
    for (const auto& [key, made] : record.made)
        if (!finished || std::any_of(next.entries.begin(), next.entries.end(),
                                     [&](const JournalEntry& entry) { return PathKey(entry.path) == key; }))
            next.made.insert({key, made});
    // A copy that cannot go back is set aside first, as the user's: the record that stops naming it does not leave it
    // among the copies of no run. One that could not be set aside keeps the old record.
    bool setAside = true;
    for (const auto& [copy, path, reason] : result.refused) setAside = store.SetAside(copy, path, reason) && setAside;
    if (!setAside) {
        why = std::string(kTextCopyNotSetAside) + JournalStore::CopiesPath(store.InstallDir());
        return false;
    }
    // Until the new record stands, the old one still names every copy, and a later start takes the run back again.
    if (!store.Rewrite(RecordText(next))) return RecordNotUpdated(store, why);
    for (const auto& copy : next.drops) store.Drop(copy);
    if (!finished) return false;
    RemoveCreatedLevels(next);
    if (!store.RemoveRecord()) return RecordNotUpdated(store, why);
    return result.complete;
}

// The install folders whose lists of what take-backs set aside went to the completion page of this installer.
std::set<std::string>& ListedFolders() {
    static std::set<std::string> folders;
    return folders;
}

// The lines of the completion page's list of what was set aside, each with its CR LF.
std::unordered_set<std::string> ListedLines() {
    std::unordered_set<std::string> lines;
    for (size_t at = 0, end; (end = SetAsideList.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.insert(SetAsideList.substr(at, end + 2 - at));
    return lines;
}

// The completion page names what take-backs set aside from the install folder of the store, an ended one's among
// them, until a page has shown it; each line once, however many this installer listed already.
void ListSetAside(const JournalStore& store) {
    const std::vector<std::string> shown = store.ShownSetAside();
    if (shown.empty()) return;
    ListedFolders().insert(store.InstallDir());
    std::unordered_set<std::string> listed = ListedLines();
    std::string added;
    for (const auto& line : shown)
        if (listed.insert(line).second) added += line;
    SetAsideList += added;
}

// Takes back what the store's record names: nothing, what is left of a run that ended, or an unfinished run. False,
// with the log's text of why in `why`, when something of it stays.
bool TakeBackRecorded(JournalStore& store, std::string& why) {
    JournalRecord record;
    switch (store.ReadRecord(record)) {
        case JournalStore::RecordState::Missing:
            return true;
        case JournalStore::RecordState::Unreadable:
            why = std::string(kTextFileUnreadable) + JournalStore::RecordPath(store.InstallDir());
            WriteLogLine(kLogError, why);
            return false;
        case JournalStore::RecordState::Read:
            break;
    }
    // Nothing acts in a folder another user can change: the copies stay in the store for a start after it is mended.
    if (!MayTakeBack(store.InstallDir(), why)) return false;
    if (record.ended) {
        for (const auto& copy : record.drops) store.Drop(copy);
        RemoveCreatedLevels(record);
        return store.RemoveRecord() || RecordNotUpdated(store, why);
    }
    WriteLogLine(kLogInfo, std::string(kTextUnfinishedRunRolledBack) + store.InstallDir());
    record.installDir = store.InstallDir();
    return TakeBack(store, record, why);
}

// The same, and the completion page names what this take-back set aside, and what earlier ones did that no page has
// shown yet: one that was ended, or one whose installer was ended before its page.
bool TakeBackUnfinished(JournalStore& store, std::string& why) {
    const bool done = TakeBackRecorded(store, why);
    ListSetAside(store);
    return done;
}

}  // namespace

RunJournal& RunJournal::Instance() {
    static RunJournal journal;
    return journal;
}

RunJournal::RunJournal()
    : record_(std::make_unique<JournalRecord>()), registryWayBack_(std::make_unique<RegistryWayBack>()) {}

RunJournal::~RunJournal() { Clear(); }

RunJournal::Started RunJournal::Start(const std::string& installDir) {
    Clear();
    refusal_.clear();
    SetInstallDir(installDir);
    // The store and the folder are locked before anything is written, the line of a refusal included: the wizard's
    // hold on them is the run's from here on.
    zv::win::FolderCheck failed;
    if (const auto opened = JournalStore::Open(installDir_, store_, failed); opened != JournalStore::Opened::Ready) {
        refusal_ = LogNotOpened(opened, failed, installDir_);
        Clear();
        return Started::Refused;
    }
    // The run begins: the lines that the wizard held back from the log go into it, and every later one.
    InstallLog.Release();
    if (const std::string exposed = ExposedFolder(installDir_); !exposed.empty()) {
        Decline(std::string(kTextInstallFolderNotPrivate) + exposed);
        Clear();
        return Started::Refused;
    }
    std::string why;
    const bool recovered = TakeBackUnfinished(*store_, why);
    if (!recovered) refusal_ = why;
    installFolder_ = HeldFolder::Open(installDir_);
    FollowLog();
    return recovered ? Started::Ready : Started::Waits;
}

bool RunJournal::Begin(const std::string& productKey, bool upgrade) {
    if (!store_) return false;
    ResetRun();
    state_ = State::Recording;
    upgrade_ = upgrade;
    record_->installDir = installDir_;
    record_->productKey = productKey;
    // No record stands: what is left among the copies is no run's any more, and is set aside.
    store_->SetAsideUnnamed();
    if (!store_->CreateRecord(RecordHeader(installDir_, productKey)) || !MakeInstallFolder()) {
        Decline(std::string(kTextWayBackNotKept) + JournalStore::RecordPath(installDir_));
        Clear();
        return false;
    }
    RecordMade(installDir_, installKey_, installFolder_.Identity(), false);
    // A folder made here is locked as the store's once it stands; another installer may have taken it first.
    zv::win::FolderCheck failed;
    if (const auto locked = store_->LockFolder(installFolder_, failed); locked != JournalStore::Opened::Ready) {
        refusal_ = LogNotOpened(locked, failed, installDir_);
        Clear();
        return false;
    }
    // The levels made must be the run's own: one another user made in the meantime keeps the run from beginning, and
    // the next start takes back what this one made once that folder is mended.
    if (const std::string exposed = ExposedFolder(installDir_); !exposed.empty()) {
        Decline(std::string(kTextInstallFolderNotPrivate) + exposed);
        Clear();
        return false;
    }
    FollowLog();
    return true;
}

void RunJournal::FollowLog() {
    if (!installFolder_.IsOpen() || !InstallLog.IsOpen()) return;
    const zv::win::FileIdentity open = InstallLog.Identity();
    if (open.kind != EntryKind::None &&
        zv::win::StillIs(zv::win::WritingIdentity(open), installFolder_.IdentityOf(kInstallLogName)))
        return;
    InstallLog.Open(installFolder_, kInstallLogName, false);
}

void RunJournal::Finish() {
    if (state_ != State::Held) Clear();
}

bool RunJournal::MakeInstallFolder() {
    if (installFolder_.IsOpen()) return true;
    // A folder chosen as the install folder is the user's; only a missing one is the run's, and so are the missing
    // folders above it, made from the top as the extraction of a package makes an entry's folders. The install folder
    // is never a link.
    for (size_t cut = installDir_.find('\\'); cut != std::string::npos && cut + 1 < installDir_.size();
         cut = installDir_.find('\\', cut + 1))
        if (!MakeMissingLevel(installDir_.substr(0, cut))) return false;
    const auto reach = Reach(installDir_);
    if (!reach || reach->parent.IdentityOf(reach->name).kind != EntryKind::None ||
        !WillChange(reach->parent, reach->name, installDir_) || !reach->parent.MakeFolder(reach->name, kFolderMode))
        return false;
    installFolder_ = reach->parent.Folder(reach->name);
    return installFolder_.IsOpen();
}

bool RunJournal::MakeMissingLevel(const std::string& path) {
    const auto reach = Reach(path);
    if (!reach) return false;
    if (reach->parent.IdentityOf(reach->name).kind != EntryKind::None) return true;
    // Recorded before it is made, but not as a folder whose whole contents are the run's: what the run puts below it
    // is recorded on its own, the install folder first.
    if (state_ == State::Recording) {
        if (!Record({kCreated, 0, {}, path})) return Refuse(path);
        noted_.insert(PathKey(path));
    }
    if (!reach->parent.MakeFolder(reach->name, kFolderMode)) return false;
    Made(reach->parent, reach->name, path);
    return true;
}

std::optional<zv::win::HeldPath> RunJournal::Reach(const std::string& path,
                                                   const std::function<bool(std::string_view)>& mayMake) {
    const std::string key = PathKey(path);
    if (!installKey_.empty() && IsBelowKey(key, installKey_)) {
        // Held once it stands: a run that is not recorded may make it on the way.
        if (!installFolder_.IsOpen()) installFolder_ = HeldFolder::Open(installDir_);
        if (!installFolder_.IsOpen()) return std::nullopt;
        return zv::win::GoBelow(installFolder_, std::string_view(key).substr(installKey_.size() + 1), mayMake);
    }
    for (const std::string& base : {zv::win::DesktopFolder(), zv::win::ProgramsFolder()}) {
        const std::string baseKey = base.empty() ? std::string() : PathKey(base);
        if (baseKey.empty() || !IsBelowKey(key, baseKey)) continue;
        const HeldFolder folder = HeldFolder::Open(base);
        if (!folder.IsOpen()) return std::nullopt;
        return zv::win::GoBelow(folder, std::string_view(key).substr(baseKey.size() + 1), mayMake);
    }
    const size_t cut = key.rfind('/');
    if (cut == std::string::npos || cut + 1 == key.size()) {
        zv::win::SetLastError(zv::win::kErrorPathNotFound);
        return std::nullopt;
    }
    HeldFolder folder = HeldFolder::OpenLinux(cut == 0 ? "/" : key.substr(0, cut));
    if (!folder.IsOpen()) return std::nullopt;
    return zv::win::HeldPath{std::move(folder), key.substr(cut + 1)};
}

bool RunJournal::WillChange(const HeldFolder& parent, const std::string& name, const std::string& path) {
    if (state_ != State::Recording) return true;
    const std::string key = PathKey(path);
    if (Noted(key)) return ChangedByTheRun(key);
    const auto identity = parent.IdentityOf(name);
    switch (identity.kind) {
        case EntryKind::None:
            // Recorded before it is made: a record without the file costs nothing, a file without its record would
            // stay.
            if (!Record({kCreated, 0, {}, path})) return Refuse(path);
            created_.insert(key);
            noted_.insert(key);
            return true;
        case EntryKind::Folder:
            return true;  // what goes into a folder is recorded on its own
        case EntryKind::File:
            return KeepCopy(parent, name, path);
        default:
            return KeepMoved(parent, name, path, identity);
    }
}

bool RunJournal::WillRemove(const HeldFolder& parent, const std::string& name, const std::string& path) {
    if (state_ != State::Recording) return true;
    const std::string key = PathKey(path);
    if (Noted(key)) return ChangedByTheRun(key);
    const auto identity = parent.IdentityOf(name);
    if (identity.kind == EntryKind::None) return true;
    if (identity.kind != EntryKind::Folder) return WillChange(parent, name, path);
    // A folder moves away whole, which keeps what it is.
    const auto number = RecordKept(path, identity);
    if (!number) return false;
    if (store_->MoveIn(parent, name, *number, identity)) return Kept(key);
    // A folder that cannot be moved as a whole keeps its entries one by one and comes back empty, with its owner,
    // mode and times.
    const HeldFolder folder = parent.Folder(name);
    const bool same = folder.IsOpen() && folder.Identity() == identity;
    if (!Record({kKeptByEntry, 0, {}, path, same ? zv::win::AttributesOf(folder.Descriptor()) : std::nullopt}))
        return Refuse(path);
    const auto names = same ? folder.Names() : std::nullopt;
    if (!names) return Refuse(path);
    bool kept = true;
    for (const auto& entry : *names) kept = WillRemove(folder, entry, WithBackslash(path) + entry) && kept;
    return kept && Kept(key);
}

bool RunJournal::KeepCopy(const HeldFolder& parent, const std::string& name, const std::string& path) {
    // The copy is whole and durable before its record names it, and before the file changes.
    const zv::win::UniqueFd source = parent.OpenForReading(name);
    const auto number = source.IsOpen() ? NoteCopying(zv::win::IdentityOfDescriptor(source.Get()), path) : std::nullopt;
    const auto copy = number ? store_->CopyIn(source.Get(), *number) : std::nullopt;
    if (!copy || !Record({kKept, copy->number, copy->identity, path})) return Refuse(path);
    return Kept(PathKey(path));
}

bool RunJournal::KeepMoved(const HeldFolder& parent, const std::string& name, const std::string& path,
                           const zv::win::FileIdentity& identity) {
    const auto number = RecordKept(path, identity);
    if (!number) return false;
    if (store_->MoveIn(parent, name, *number, identity)) return Kept(PathKey(path));
    // A link cannot move to another volume: it is kept as a link with its text, and then goes. Anything else there
    // stays as it is, and the change is not made.
    if (zv::win::GetLastError() != zv::win::kErrorNotSameDevice || identity.kind != EntryKind::Link)
        return Refuse(path);
    if (!KeepLinkCopy(parent, name, path, identity)) return false;
    if (!zv::win::SameMoved(identity, parent.IdentityOf(name)) || !parent.Remove(name)) return Refuse(path);
    return true;
}

bool RunJournal::KeepLinkCopy(const HeldFolder& parent, const std::string& name, const std::string& path,
                              const zv::win::FileIdentity& identity) {
    const auto number = NoteCopying(identity, path);
    const auto copy = number ? store_->CopyLinkIn(parent, name, identity, *number) : std::nullopt;
    if (!copy || !Record({kKept, copy->number, copy->identity, path})) return Refuse(path);
    return Kept(PathKey(path));
}

bool RunJournal::KeepForPrograms() {
    if (state_ != State::Recording) return true;
    return installFolder_.IsOpen() ? KeepBelow(installFolder_, installDir_) : Refuse(installDir_);
}

bool RunJournal::KeepBelow(const HeldFolder& folder, const std::string& path) {
    const auto names = folder.Names();
    if (!names) return Refuse(path);
    for (const auto& name : *names) {
        const std::string child = WithBackslash(path) + name;
        const std::string key = PathKey(child);
        // The install log stays out of every record; what the run made or kept already has its way back.
        if (key == spared_ || Noted(key)) continue;
        const auto identity = folder.IdentityOf(name);
        if (identity.kind == EntryKind::Folder) {
            // Recorded before what it holds: the way back makes it again where a program removed it, and gives it
            // back its owner, mode and times.
            const HeldFolder below = folder.Folder(name);
            const auto attributes = below.IsOpen() && below.Identity() == identity
                                        ? zv::win::AttributesOf(below.Descriptor())
                                        : std::nullopt;
            if (!attributes || !Record({kKeptByEntry, 0, {}, child, attributes})) return Refuse(child);
            Kept(key);
            keptForPrograms_[key] = identity;
            onlyKeptForPrograms_.insert(key);
            if (!KeepBelow(below, child)) return false;
            continue;
        }
        // A pipe or a device holds nothing to keep.
        if (identity.kind != EntryKind::File && identity.kind != EntryKind::Link) continue;
        const bool kept = identity.kind == EntryKind::File ? KeepCopy(folder, name, child)
                                                           : KeepLinkCopy(folder, name, child, identity);
        if (!kept) return false;
        keptForPrograms_[key] = identity;
        onlyKeptForPrograms_.insert(key);
    }
    return true;
}

std::optional<uint64_t> RunJournal::NoteCopying(const zv::win::FileIdentity& identity, const std::string& path) {
    // Named before it is made: a copy whose entry never lands is known by what it is of, and goes while that still
    // stands as it was. Without the line, written but not synced, it is set aside as a copy no record names.
    const auto number = store_->TakeNumber();
    if (!number) return std::nullopt;
    CopyingEntry copying{*number, identity, path};
    if (!store_->Append(CopyingLine(copying), false)) return std::nullopt;
    // The rollback of the run in this process tells from it too what still stands as it was copied.
    record_->copying.push_back(std::move(copying));
    return number;
}

std::optional<uint64_t> RunJournal::RecordKept(const std::string& path, const zv::win::FileIdentity& identity) {
    // Recorded first: a record whose folder or link still stands where it was means that nothing moved.
    const auto number = store_->TakeNumber();
    if (!number || !Record({kKept, *number, identity, path})) return Refuse(path), std::nullopt;
    return number;
}

bool RunJournal::Kept(const std::string& key) {
    noted_.insert(key);
    return true;
}

bool RunJournal::ChangedByTheRun(const std::string& key) {
    onlyKeptForPrograms_.erase(key);
    return true;
}

bool RunJournal::Refuse(const std::string& path) {
    stepRefused_ = true;
    WriteLogLine(kLogError, std::string(kTextWayBackNotKept) + path);
    return false;
}

bool RunJournal::WillWriteShortcut(const std::string& path) {
    if (state_ != State::Recording) return true;
    if (shortcuts_.insert(PathKey(path)).second && !Record({kShortcut, 0, {}, path})) return Refuse(path);
    return true;
}

bool RunJournal::WillWriteValue(zv::win::RootKey root, const std::string& key, const std::string& name, uint32_t type,
                                const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return KeepRegistry(Printable(key + '\\' + name), [&](const RegistryWayBack::Keep& keep) {
        return registryWayBack_->WillWrite(root, key, name, {type, {bytes, bytes + size}}, keep);
    });
}

bool RunJournal::WillCreateService(const std::string& name, const std::string& imagePath, uint32_t startType) {
    return KeepRegistry(Printable(name), [&](const RegistryWayBack::Keep& keep) {
        return RegistryWayBack::WillCreateService(name, {name, imagePath, startType, false}, keep);
    });
}

bool RunJournal::WillRemoveService(const std::string& name) {
    return KeepRegistry(Printable(name), [&](const RegistryWayBack::Keep& keep) {
        return RegistryWayBack::WillRemoveService(name, keep);
    });
}

bool RunJournal::WillRemoveKey(zv::win::RootKey root, const std::string& key) {
    return KeepRegistry(Printable(key), [&](const RegistryWayBack::Keep& keep) {
        return RegistryWayBack::WillRemoveKey(root, key, keep);
    });
}

bool RunJournal::KeepRegistry(const std::string& what, const std::function<bool(const RegistryRecorder&)>& keep) {
    if (state_ != State::Recording) return true;
    return keep([&](const std::vector<RegistryEntry>& entries) { return RecordRegistry(entries); }) || Refuse(what);
}

bool RunJournal::RecordRegistry(const std::vector<RegistryEntry>& entries) {
    std::string lines;
    for (const auto& entry : entries) lines += RegistryLine(entry);
    if (!store_->Append(lines, true)) return false;
    record_->registry.insert(record_->registry.end(), entries.begin(), entries.end());
    return true;
}

bool RunJournal::Writing(const std::string& path, int fd) {
    if (state_ != State::Recording) return true;
    const std::string key = PathKey(path);
    if (!Noted(key)) return true;
    // Durable before the bytes: a file cut short by an ended installer is still known as the run's.
    MadeEntry made{path, zv::win::WritingIdentity(zv::win::IdentityOfDescriptor(fd))};
    if (!store_->Append(MadeLine(made), true)) return Refuse(path);
    record_->made[key] = std::move(made);
    return true;
}

bool RunJournal::Expect(const std::string& path, const zv::win::FileIdentity& identity) {
    if (state_ != State::Recording) return true;
    const std::string key = PathKey(path);
    auto known = record_->made.find(key);
    // A path of an entry that has no identity yet is known by nothing standing there, an empty file or folder.
    if (!Noted(key) || (identity == kMaking && known == record_->made.end() && noted_.count(key))) return true;
    if (known != record_->made.end() && known->second.identity == identity) return true;
    MadeEntry made{path, identity};
    // Inside a folder of the run the identity of what is made follows at once, durably; until then only an empty file
    // or folder can stand there.
    const bool sync = identity != kMaking || known != record_->made.end();
    if (!store_->Append(MadeLine(made), sync)) return Refuse(path);
    record_->made[key] = std::move(made);
    return true;
}

void RunJournal::Made(const HeldFolder& parent, const std::string& name, const std::string& path) {
    if (state_ == State::Recording) Made(path, parent.IdentityOf(name));
}

void RunJournal::Made(const std::string& path, const zv::win::FileIdentity& identity) {
    if (state_ != State::Recording) return;
    const std::string key = PathKey(path);
    if (key == installKey_ || Noted(key)) RecordMade(path, key, identity, false);
}

void RunJournal::RecordMade(const std::string& path, const std::string& key, const zv::win::FileIdentity& identity,
                            bool sync) {
    auto known = record_->made.find(key);
    if (known != record_->made.end() && known->second.identity == identity) return;
    MadeEntry made{path, identity};
    store_->Append(MadeLine(made), sync);
    record_->made[key] = std::move(made);
}

bool RunJournal::MakesAside(const std::string& path) const {
    if (state_ != State::Recording) return false;
    // A path of the install folder is reached from there (Reach), and the user's folders, which cost a look at each
    // of their levels, are not looked at for it.
    const std::string key = PathKey(path);
    if (IsBelowKey(key, installKey_)) return false;
    for (const std::string& base : {zv::win::DesktopFolder(), zv::win::ProgramsFolder()})
        if (!base.empty() && IsBelowKey(key, PathKey(base))) return true;
    return false;
}

std::optional<std::string> RunJournal::WillMakeAside(const HeldFolder& parent, const std::string& path, bool folder) {
    for (int tried = 0; tried < kAsideNames; ++tried) {
        const auto unguessed = UnguessedPart();
        if (!unguessed) break;
        const std::string name = std::string(kMakingName) + *unguessed;
        if (parent.IdentityOf(name).kind != EntryKind::None) continue;
        // Recorded before it is made, as a path where something is about to be made: a later start takes away what
        // it made there, known by the identity recorded for it or as the empty folder it was about to make.
        JournalEntry entry{kCreated, 0, {}, Beside(path, name)};
        MadeEntry making{entry.path, folder ? kMakingFolder : kMaking};
        if (!store_->Append(EntryLine(entry) + MadeLine(making), true)) break;
        record_->made[PathKey(entry.path)] = std::move(making);
        record_->Add(std::move(entry));
        return name;
    }
    Refuse(path);
    return std::nullopt;
}

bool RunJournal::MadeAside(const std::string& path, const std::string& aside, const zv::win::FileIdentity& identity) {
    MadeEntry atAside{Beside(path, aside), identity}, atPath{path, identity};
    if (!store_->Append(MadeLine(atAside) + MadeLine(atPath), true)) return Refuse(path);
    record_->made[PathKey(atAside.path)] = std::move(atAside);
    record_->made[PathKey(path)] = std::move(atPath);
    return true;
}

void RunJournal::NotMade(const std::string& path) {
    const std::string key = PathKey(path);
    if (created_.erase(key)) noted_.erase(key);
}

bool RunJournal::WatchForNewFiles() {
    if (state_ != State::Recording) return true;
    std::vector<Listed> listed;
    ListInstallFolder(installFolder_, installDir_, listed);
    watched_.clear();
    watchedFiles_.clear();
    // What the record names is the run's, or kept: what else stands there stood before the run, and is not the
    // programs'. The listing and the mark go in one durable write, before any program runs.
    std::vector<JournalEntry> entries;
    std::string lines;
    for (const auto& [path, identity] : listed) {
        const std::string key = PathKey(path);
        watched_.insert(key);
        watchedFiles_.insert(StableKey(identity));
        if (Noted(key) || record_->made.count(key)) continue;
        entries.push_back({kStood, 0, identity, path});
        lines += EntryLine(entries.back());
    }
    entries.push_back({kProgramsRun, 0, {}, installDir_});
    lines += EntryLine(entries.back());
    if (!store_->Append(lines, true)) return Refuse(installDir_);
    for (auto& entry : entries) record_->Add(std::move(entry));
    return true;
}

void RunJournal::RecordNewFiles() {
    if (state_ != State::Recording) return;
    std::vector<Listed> listed;
    ListInstallFolder(installFolder_, installDir_, listed);
    // The run's own files are known by the identities its record gives them, wherever they stand now; so is what the
    // run kept for the programs.
    std::set<StableIdentity> runs;
    for (const auto& [key, made] : record_->made) runs.insert(StableKey(made.identity));
    for (const auto& [key, identity] : keptForPrograms_) runs.insert(StableKey(identity));
    for (const auto& [path, identity] : listed) {
        const std::string key = PathKey(path);
        // Where the way back was kept for the programs, what stands now in place of what was kept is theirs.
        const auto kept = keptForPrograms_.find(key);
        const bool changedThere = kept != keptForPrograms_.end() && kept->second != identity;
        // What stood before the programs ran and is not the run's is not theirs, wherever it stands now: moved there
        // by them, or by anyone else who may write the folder.
        if (!changedThere && !runs.count(StableKey(identity)) && watchedFiles_.count(StableKey(identity))) continue;
        const auto known = record_->made.find(key);
        const bool isNew = !watched_.count(key);
        if (isNew && !Noted(key)) {
            // The entry and what stands there, in one write: what the programs made is there already.
            JournalEntry entry{kCreated, 0, {}, path};
            MadeEntry made{path, identity};
            if (!store_->Append(EntryLine(entry) + MadeLine(made), true)) {
                Refuse(path);
                continue;
            }
            record_->Add(std::move(entry));
            record_->made[key] = std::move(made);
            created_.insert(key);
            noted_.insert(key);
            continue;
        }
        // What the programs made in the run's folders, and changed of the run's own, is known by what stands there now.
        if (isNew || changedThere || known != record_->made.end()) RecordMade(path, key, identity, false);
    }
    keptForPrograms_.clear();
    watched_.clear();
    watchedFiles_.clear();
}

void RunJournal::End(bool failed) {
    if (state_ != State::Recording) return;
    if (failed) {
        state_ = State::Held;
        return;
    }
    // The record goes first, as the record of a run that ended and only has copies left to drop; then the copies.
    JournalRecord ended{installDir_, record_->productKey};
    ended.ended = true;
    for (const auto& entry : record_->entries)
        if (entry.kind == kKept && entry.backup != 0) ended.drops.push_back({entry.backup, entry.identity});
    // Without room for that, the record goes all the same: the copies it leaves behind are any run's no more, and the
    // next run sets them aside.
    const bool rewritten = store_->Rewrite(RecordText(ended));
    if (!rewritten) store_->RemoveRecord();
    for (const auto& copy : ended.drops) store_->Drop(copy);
    if (rewritten) store_->RemoveRecord();
    Clear();
}

bool RunJournal::Touched(const std::string& path) const {
    const std::string key = PathKey(path);
    return state_ != State::Idle && Noted(key) && !onlyKeptForPrograms_.count(key);
}

bool RunJournal::Rollback() {
    if (state_ == State::Idle || !store_) return true;
    std::string why;
    const bool done = MayTakeBack(installDir_, why) && TakeBack(*store_, *record_, why);
    ListSetAside(*store_);
    ResetRun();
    return done;
}

bool RunJournal::RecoverUnfinished(const std::string& installDir) {
    if (installDir.empty()) return true;
    const std::string folder = WithBackslash(installDir);
    std::string why;
    if (store_ && PathKey(store_->InstallDir()) == PathKey(folder)) return TakeBackUnfinished(*store_, why);
    std::unique_ptr<JournalStore> store;
    // The reason is the log's only: a recovery of another folder leaves the refusal of this start as it is.
    zv::win::FolderCheck failed;
    if (const auto opened = JournalStore::Open(folder, store, failed); opened != JournalStore::Opened::Ready) {
        WriteLogLine(kLogError, NotOpenedText(opened, folder, failed, false));
        return false;
    }
    const bool done = TakeBackUnfinished(*store, why);
    store->RemoveEmptyFolders();
    return done;
}

void RunJournal::SetAsideShown() {
    const std::unordered_set<std::string> shown = ListedLines();
    for (const auto& folder : std::exchange(ListedFolders(), {})) {
        if (store_ && PathKey(store_->InstallDir()) == PathKey(folder)) {
            store_->DropShown(shown);
            continue;
        }
        // A store that another installer holds keeps its list, which a later page shows again.
        std::unique_ptr<JournalStore> store;
        zv::win::FolderCheck failed;
        if (JournalStore::Open(folder, store, failed) != JournalStore::Opened::Ready) continue;
        store->DropShown(shown);
        JournalStore::Release(store);
    }
}

std::vector<std::string> RunJournal::UnfinishedFolders(const std::string& productKey) {
    return JournalStore::UnfinishedFolders(productKey);
}

void RunJournal::Clear() {
    ResetRun();
    // The log standing in the install folder is the product's where this installer made it, or the store's record
    // says so already: a later path page knows it from the user's.
    if (store_ && installFolder_.IsOpen()) {
        const zv::win::FileIdentity log = installFolder_.IdentityOf(kInstallLogName);
        store_->NoteOwnLog(log, InstallLog.Made(log));
    }
    installDir_.clear();
    installKey_.clear();
    spared_.clear();
    installFolder_ = HeldFolder();
    JournalStore::Release(store_);
}

std::string RunJournal::RecordPath(const std::string& installDir) { return JournalStore::RecordPath(installDir); }

std::string RunJournal::CopiesPath(const std::string& installDir) { return JournalStore::CopiesPath(installDir); }

void RunJournal::SetInstallDir(const std::string& installDir) {
    installDir_ = WithBackslash(installDir);
    installKey_ = PathKey(installDir_);
    spared_ = PathKey(installDir_ + std::string(kInstallLogName));
}

void RunJournal::ResetRun() {
    state_ = State::Idle;
    upgrade_ = false;
    stepRefused_ = false;
    *record_ = JournalRecord();
    created_.clear();
    noted_.clear();
    keptForPrograms_.clear();
    onlyKeptForPrograms_.clear();
    watched_.clear();
    watchedFiles_.clear();
    shortcuts_.clear();
    registryWayBack_->Clear();
}

void RunJournal::Decline(std::string why) {
    WriteLogLine(kLogError, why);
    refusal_ = std::move(why);
}

bool RunJournal::Record(JournalEntry entry) {
    if (!store_->Append(EntryLine(entry), true)) return false;
    record_->Add(std::move(entry));
    return true;
}

bool RunJournal::Noted(const std::string& key) const { return noted_.count(key) || InsideCreated(key); }

bool RunJournal::InsideCreated(const std::string& key) const {
    for (size_t cut = key.rfind('/'); cut != std::string::npos && cut > 0; cut = key.rfind('/', cut - 1))
        if (created_.count(key.substr(0, cut))) return true;
    return false;
}

void RunJournal::ListInstallFolder(const HeldFolder& folder, const std::string& path, std::vector<Listed>& out) const {
    const auto names = folder.IsOpen() ? folder.Names() : std::nullopt;
    if (!names) return;
    for (const auto& name : *names) {
        const std::string child = WithBackslash(path) + name;
        if (PathKey(child) == spared_) continue;
        const auto identity = folder.IdentityOf(name);
        out.push_back({child, identity});
        if (identity.kind == EntryKind::Folder) ListInstallFolder(folder.Folder(name), child, out);
    }
}
