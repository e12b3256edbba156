#include "journal_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <mutex>

#include "folder_check_text.h"
#include "quillset/globals.h"
#include "quillset/install_log.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "zv/win/error.h"
#include "zv/win/path.h"

namespace {

using zv::win::EntryKind;
using zv::win::Exposure;
using zv::win::FolderCheck;
using zv::win::HeldFolder;
using zv::win::UniqueFd;

constexpr const char* kHomeFolder = "Quillset";
constexpr const char* kNewRecord = "installjournal.new";  // a record being written in place of the one there
constexpr const char* kAsideFolder = "installjournal.left";
constexpr const char* kAsideIndex = "index.txt";  // beside the copies set aside: what each was kept for, and why
// What take-backs set aside from the install folder, for the completion page, until a page has shown it; and the same
// being written in its place.
constexpr const char* kAsideShown = "installjournal.shown";
constexpr const char* kNewAsideShown = "installjournal.shown.new";
// The install log that the installer made in the install folder, and the same being written in its place.
constexpr const char* kOwnLog = "installjournal.ownlog";
constexpr const char* kNewOwnLog = "installjournal.ownlog.new";
constexpr size_t kOwnLogSize = 128;          // more than the text of any identity
constexpr size_t kAsideShownSize = 1 << 24;  // more than the page could show
constexpr size_t kReadBlock = 65536;
constexpr uint32_t kPrivateFile = 0600;
constexpr uint32_t kPrivateFolder = 0700;
constexpr int kOpenTries = 3;  // a store or lock that its holder removed as this start opened it is made again

// A name for the store of one install folder: the FNV-1a hash of its key.
std::string StoreName(const std::string& installDir) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : PathKey(installDir)) hash = (hash ^ c) * 1099511628211ull;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

std::string HomePath() { return zv::win::ProgramDataFolder() + "\\" + kHomeFolder; }

// Whether the held folder of the stores no longer stands at its path.
bool HomeRemoved(const HeldFolder& home) {
    FolderCheck check;
    const HeldFolder standing = zv::win::ReachGuardedFolder(HomePath(), check);
    return !standing.IsOpen() || standing.Identity() != home.Identity();
}

// The name of the lock of an install folder: its volume and index, which no other spelling of its path changes.
std::string FolderLockName(const zv::win::FileIdentity& folder) {
    char name[48];
    std::snprintf(name, sizeof name, "folder.%llx.%llx", static_cast<unsigned long long>(folder.volume),
                  static_cast<unsigned long long>(folder.index));
    return name;
}

using Names = std::vector<std::string>;

// The lines of a text, each with its CR LF; a last line without one is left out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at + 2));
    return lines;
}

// The name in the folder of the copies set aside that a line of the page's list, "<path> -> <where it lies>", names.
std::string AsideNameOf(const std::string& line) {
    const size_t end = line.size() - 2, cut = line.rfind('\\', end);
    return cut == std::string::npos ? std::string() : line.substr(cut + 1, end - cut - 1);
}

// The highest of the names that are copy numbers; 0 for none.
uint64_t HighestNumber(const Names& names) {
    uint64_t highest = 0;
    for (const auto& name : names) {
        uint64_t number = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (error == std::errc() && end == name.data() + name.size() && number > highest) highest = number;
    }
    return highest;
}

// The highest copy number that the index of the copies set aside names where a copy lies (`prefix`, the folder's path
// and a backslash, followed by the number): each line is written before its copy moves, and a number that a line
// names is handed out no more, whether its copy came or an installer was ended before it did.
uint64_t HighestIndexed(const HeldFolder& aside, const std::string& prefix) {
    const UniqueFd fd = aside.IsOpen() ? aside.OpenForReading(kAsideIndex) : UniqueFd();
    uint64_t highest = 0;
    if (!fd.IsOpen()) return highest;
    // Read a block at a time; what follows the last line end read waits for the next block.
    std::string text, block(kReadBlock, '\0');
    for (bool end = false; !end;) {
        const ssize_t n = read(fd.Get(), block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        end = n <= 0;
        if (n > 0) text.append(block.data(), static_cast<size_t>(n));
        const size_t whole = end ? text.size() : text.rfind('\n') + 1;
        for (size_t at = text.find(prefix); at < whole; at = text.find(prefix, at + 1)) {
            const char* digits = text.data() + at + prefix.size();
            uint64_t number = 0;
            if (std::from_chars(digits, text.data() + whole, number).ec == std::errc() && number > highest)
                highest = number;
        }
        text.erase(0, whole);
    }
    return highest;
}

// What stands at the name, copied whole under `toName` into a folder on another volume (a file with its bytes, a link
// with its text, a folder entry by entry, each with its owner, mode and times), then removed where it is still what
// was copied; false when any of it could not be: what was not removed stays where it stood.
bool MoveAcross(const HeldFolder& from, const std::string& name, const HeldFolder& to, const std::string& toName) {
    const zv::win::FileIdentity identity = from.IdentityOf(name);
    if (identity.kind == EntryKind::Link)
        return to.MakeLinkLike(toName, from, name) && zv::win::SameMoved(identity, from.IdentityOf(name)) &&
               from.Remove(name);
    if (identity.kind == EntryKind::File) {
        const UniqueFd source = from.OpenForReading(name);
        const UniqueFd target = source.IsOpen() ? to.CreateFile(toName, kPrivateFile) : UniqueFd();
        return target.IsOpen() && zv::win::CopyBytes(source.Get(), target.Get()) &&
               zv::win::CopyAttributes(source.Get(), target.Get()) && zv::win::SyncFile(target.Get()) &&
               zv::win::StillIs(identity, from.IdentityOf(name)) && from.Remove(name);
    }
    if (identity.kind != EntryKind::Folder) return false;
    const HeldFolder source = from.Folder(name);
    const auto names = source.IsOpen() ? source.Names() : std::nullopt;
    if (!names || !to.MakeFolder(toName, kPrivateFolder)) return false;
    const HeldFolder target = to.Folder(toName);
    bool whole = target.IsOpen();
    for (const auto& entry : *names) whole = whole && MoveAcross(source, entry, target, entry);
    const auto attributes = zv::win::AttributesOf(source.Descriptor());
    return whole && attributes && zv::win::SetAttributes(target.Descriptor(), *attributes) && target.Sync() &&
           from.RemoveFolder(name);
}

JournalStore::RecordState ReadRecordIn(const HeldFolder& folder, JournalRecord& record) {
    using State = JournalStore::RecordState;
    if (folder.IdentityOf(kJournalFileName).kind == EntryKind::None) return State::Missing;
    const UniqueFd fd = folder.OpenForReading(kJournalFileName);
    if (!fd.IsOpen()) return State::Unreadable;
    RecordReader reader;
    std::string block(kReadBlock, '\0');
    for (;;) {
        const ssize_t n = read(fd.Get(), block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return State::Unreadable;
        if (n == 0) break;
        if (!reader.Feed(std::string_view(block.data(), static_cast<size_t>(n)))) return State::Unreadable;
    }
    auto read = reader.Finish();
    if (!read) return State::Unreadable;
    record = std::move(*read);
    return State::Read;
}

// A level of the store below a held folder, made for this user alone when missing; none when it is not this user's
// alone, with why in `exposure` where that is known.
HeldFolder PrivateLevel(const HeldFolder& parent, const std::string& name, Exposure* exposure = nullptr) {
    bool made = false;
    HeldFolder level = parent.FolderOrNew(name, kPrivateFolder, &made);
    struct stat st {};
    if (level.IsOpen() && (!made || fchmod(level.Descriptor(), kPrivateFolder) == 0) &&
        fstat(level.Descriptor(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
        return level;
    if (exposure) {
        const EntryKind kind = parent.IdentityOf(name).kind;
        // Nothing standing there: the level could not be made.
        *exposure = level.IsOpen()              ? zv::win::ExposureOf(level, zv::win::LevelRule::Own)
                    : kind == EntryKind::None   ? Exposure::None
                    : kind == EntryKind::Link   ? Exposure::Link
                    : kind == EntryKind::Folder ? Exposure::Unreadable
                                                : Exposure::NotAFolder;
    }
    return HeldFolder();
}

// Writes a whole new file with the text under `newName`, durable, and puts it at `name`; the new file's descriptor, or
// none.
UniqueFd PutWhole(const HeldFolder& folder, const char* newName, const char* name, const std::string& text,
                  bool replace) {
    folder.Remove(newName);  // what a rewrite that was ended left
    UniqueFd fd = folder.CreateFile(newName, kPrivateFile);
    if (!fd.IsOpen()) return fd;
    if (!zv::win::WriteAll(fd.Get(), text.data(), text.size()) || !zv::win::SyncFile(fd.Get()) ||
        !folder.Rename(newName, folder, name, replace) || !folder.Sync()) {
        folder.Remove(newName);
        return UniqueFd();
    }
    return fd;
}

// Appends a line to a file of the store, made where missing, durably.
bool AppendTo(const HeldFolder& folder, const char* name, const std::string& line) {
    UniqueFd file = folder.OpenForAppending(name);
    if (!file.IsOpen()) file = folder.CreateFile(name, kPrivateFile);
    return file.IsOpen() && zv::win::WriteAll(file.Get(), line.data(), line.size()) && zv::win::SyncFile(file.Get()) &&
           folder.Sync();
}

std::optional<zv::win::FileIdentity> ReadOwnLog(const HeldFolder& folder) {
    const auto text = folder.IsOpen() ? folder.ReadBytes(kOwnLog, kOwnLogSize) : std::nullopt;
    return text ? zv::win::ParseIdentity(*text) : std::nullopt;
}

// The store the wizard claimed, which the wizard's thread and a run's worker both reach; it lives as long as the
// process.
struct ClaimSlot {
    std::mutex mutex;
    std::unique_ptr<JournalStore> store;
    bool runBegan = false;  // the store is the one a run took over and gave back as it ended
};

ClaimSlot& WizardClaim() {
    static ClaimSlot& slot = *new ClaimSlot();
    return slot;
}

// The stores whose install folder this process holds locked (LockFolder), which threads of the process reach to record
// the product's log as it is made there.
struct LockedStores {
    std::mutex mutex;
    std::vector<JournalStore*> stores;
};

LockedStores& Locked() {
    static LockedStores& locked = *new LockedStores();
    return locked;
}

}  // namespace

std::string NotOpenedText(JournalStore::Opened opened, const std::string& installDir, const FolderCheck& failed,
                          bool why) {
    switch (opened) {
        case JournalStore::Opened::Ready:
            return {};
        case JournalStore::Opened::Busy:
            return std::string(kTextFolderInUse) + installDir;
        case JournalStore::Opened::Refused:
            break;
    }
    // A level that could not be made, or written, is no matter of other users.
    if (failed.exposure == Exposure::None)
        return std::string(kTextStoreNotWritable) + zv::win::ToWindowsPath(failed.level);
    const std::string level = why ? ExposedLevel(failed) : std::string();
    return std::string(kTextStoreNotPrivate) + (level.empty() ? zv::win::ToWindowsPath(failed.level) : level);
}

bool IsKeptCopy(const zv::win::FileIdentity& kept, const zv::win::FileIdentity& recorded) {
    return recorded.kind == EntryKind::File ? zv::win::StillIs(recorded, kept) : zv::win::SameMoved(recorded, kept);
}

JournalStore::Opened JournalStore::Open(const std::string& installDir, std::unique_ptr<JournalStore>& store,
                                        FolderCheck& failed) {
    failed = {};
    std::unique_ptr<JournalStore> opened;
    {
        ClaimSlot& slot = WizardClaim();
        const std::lock_guard lock(slot.mutex);
        if (slot.store && slot.store->name_ == StoreName(WithBackslash(installDir))) {
            opened = std::move(slot.store);
            opened->claimed_ = true;
        }
    }
    if (!opened) {
        const Opened named = OpenNamed(installDir, opened, failed);
        if (named != Opened::Ready) return named;
    }
    // The folder that the path reaches is locked before anything is done there: reached by another path, it is the
    // same folder, and another installer's while that one holds it.
    const HeldFolder folder = HeldFolder::Open(opened->installDir_);
    if (folder.IsOpen()) {
        const Opened locked = opened->LockFolder(folder, failed);
        if (locked != Opened::Ready) {
            opened->RemoveEmptyFolders();
            return locked;
        }
    }
    store = std::move(opened);
    return Opened::Ready;
}

JournalStore::Opened JournalStore::OpenNamed(const std::string& installDir, std::unique_ptr<JournalStore>& store,
                                             FolderCheck& failed) {
    for (int tries = 0; tries < kOpenTries; ++tries) {
        std::unique_ptr<JournalStore> opened(new JournalStore());
        opened->installDir_ = WithBackslash(installDir);
        opened->name_ = StoreName(opened->installDir_);
        opened->home_ = zv::win::OpenPrivateFolder(HomePath(), 1, failed);
        if (!opened->home_.IsOpen()) return Opened::Refused;
        failed.level = opened->home_.LinuxPathOf(opened->name_);
        opened->folder_ = PrivateLevel(opened->home_, opened->name_, &failed.exposure);
        const HeldFolder& folder = opened->folder_;
        // The stores' folder, removed as it stood empty (RemoveUnused) before the store was made in it, is made anew.
        if (!folder.IsOpen() && failed.exposure == Exposure::None && HomeRemoved(opened->home_)) continue;
        if (!folder.IsOpen()) return Opened::Refused;
        failed = {};
        if (flock(folder.Descriptor(), LOCK_EX | LOCK_NB) != 0) return Opened::Busy;
        // The folder locked must still be the store: one that a run removed as it ended is no store any more.
        if (opened->home_.IdentityOf(opened->name_) != folder.Identity()) continue;
        // What a rewrite that was ended left: the record's, and the product log's.
        folder.Remove(kNewRecord);
        for (const char* name : {kNewOwnLog, kNewAsideShown})
            if (folder.IdentityOf(name).kind != EntryKind::None) folder.Remove(name);
        store = std::move(opened);
        return Opened::Ready;
    }
    return Opened::Busy;
}

JournalStore::~JournalStore() { UnlockFolder(); }

JournalStore::Opened JournalStore::LockFolder(const HeldFolder& installFolder, FolderCheck& failed) {
    const std::string name = FolderLockName(installFolder.Identity());
    if (folderLock_.IsOpen() && name == folderLockName_) return Opened::Ready;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        // The lock is the installer's own and no change of a run's: it is made and removed beside the layer's test
        // hooks, which count and end a run's changes.
        UniqueFd lock(
            openat(home_.Descriptor(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFile));
        if (!lock.IsOpen()) {
            failed = {Exposure::None, home_.LinuxPathOf(name)};  // the lock cannot be made
            return Opened::Refused;
        }
        if (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) return Opened::Busy;
        // The file locked must still stand at the name: its holder removes it as it lets it go.
        const zv::win::FileIdentity standing = home_.IdentityOf(name),
                                    locked = zv::win::IdentityOfDescriptor(lock.Get());
        if (standing.volume != locked.volume || standing.index != locked.index) continue;
        UnlockFolder();
        folderLock_ = std::move(lock);
        folderLockName_ = name;
        lockedFolder_ = installFolder.Duplicate();
        folderLockOwner_ = getpid();
        const std::lock_guard guard(Locked().mutex);
        Locked().stores.push_back(this);
        return Opened::Ready;
    }
    return Opened::Busy;
}

void JournalStore::UnlockFolder() {
    if (!folderLock_.IsOpen()) return;
    {
        const std::lock_guard guard(Locked().mutex);
        std::erase(Locked().stores, this);
    }
    // Removed while it is still locked: a start that opened it before finds it gone once it has it, and tries again.
    if (folderLockOwner_ == getpid()) unlinkat(home_.Descriptor(), folderLockName_.c_str(), 0);
    folderLock_.Reset();
    folderLockName_.clear();
    lockedFolder_ = HeldFolder();
}

JournalStore::Opened JournalStore::Claim(const std::string& installDir, FolderCheck& failed) {
    if (Claimed(installDir)) return Opened::Ready;
    Unclaim();
    std::unique_ptr<JournalStore> store;
    const Opened opened = Open(installDir, store, failed);
    ClaimSlot& slot = WizardClaim();
    const std::lock_guard lock(slot.mutex);
    slot.store = std::move(store);
    return opened;
}

JournalStore::Opened JournalStore::LockClaimed(const HeldFolder& installFolder, FolderCheck& failed) {
    ClaimSlot& slot = WizardClaim();
    const std::lock_guard lock(slot.mutex);
    return slot.store ? slot.store->LockFolder(installFolder, failed) : Opened::Busy;
}

bool JournalStore::Claimed(const std::string& installDir) {
    ClaimSlot& slot = WizardClaim();
    const std::lock_guard lock(slot.mutex);
    return slot.store && !slot.runBegan && slot.store->name_ == StoreName(WithBackslash(installDir));
}

void JournalStore::Unclaim() {
    std::unique_ptr<JournalStore> store;
    {
        ClaimSlot& slot = WizardClaim();
        const std::lock_guard lock(slot.mutex);
        store = std::move(slot.store);
        slot.runBegan = false;
    }
    if (!store) return;
    store->RemoveEmptyFolders();
    const std::string installDir = store->installDir_;
    store.reset();  // its lock of the install folder goes
    RemoveUnused(installDir);
}

void JournalStore::Release(std::unique_ptr<JournalStore>& store) {
    if (!store) return;
    if (store->claimed_) {
        ClaimSlot& slot = WizardClaim();
        const std::lock_guard lock(slot.mutex);
        if (!slot.store) {
            slot.store = std::move(store);
            slot.runBegan = true;
            return;
        }
    }
    store->RemoveEmptyFolders();
    store.reset();
}

JournalStore::RecordState JournalStore::ReadRecord(JournalRecord& record) const {
    const RecordState state = ReadRecordIn(folder_, record);
    if (state == RecordState::Read && PathKey(record.installDir) != PathKey(installDir_))
        return RecordState::Unreadable;
    return state;
}

bool JournalStore::CreateRecord(const std::string& text) {
    record_ = PutWhole(folder_, kNewRecord, kJournalFileName, text, false);
    if (record_.IsOpen()) cutShort_ = false;
    return record_.IsOpen();
}

bool JournalStore::Append(const std::string& line, bool sync) {
    if (!record_.IsOpen()) record_ = folder_.OpenForAppending(kJournalFileName);
    if (cutShort_ || !record_.IsOpen()) return false;
    const off_t end = lseek(record_.Get(), 0, SEEK_END);
    if (end >= 0 && zv::win::WriteAll(record_.Get(), line.data(), line.size()) &&
        (!sync || zv::win::SyncFile(record_.Get())))
        return true;
    // A line cut short, by a full volume for one, would run into the next line appended: the record ends at its
    // last whole line again, or takes no further line.
    cutShort_ = end < 0 || ftruncate(record_.Get(), end) != 0;
    return false;
}

bool JournalStore::Rewrite(const std::string& text) {
    record_ = PutWhole(folder_, kNewRecord, kJournalFileName, text, true);
    if (record_.IsOpen()) cutShort_ = false;
    return record_.IsOpen();
}

bool JournalStore::RemoveRecord() {
    record_.Reset();
    return folder_.Remove(kJournalFileName) && folder_.Sync();
}

std::vector<std::string> JournalStore::ShownSetAside() const {
    std::vector<std::string> lines;
    const HeldFolder aside = folder_.Folder(kAsideFolder);
    for (auto& line : Lines(folder_.ReadBytes(kAsideShown, kAsideShownSize).value_or(std::string())))
        if (aside.IsOpen() && aside.IdentityOf(AsideNameOf(line)).kind != EntryKind::None)
            lines.push_back(std::move(line));
    return lines;
}

void JournalStore::DropShown(const std::unordered_set<std::string>& shown) {
    const std::string text = folder_.ReadBytes(kAsideShown, kAsideShownSize).value_or(std::string());
    // What names nothing goes too: its copy never came, and its number is handed out no more.
    std::string kept;
    for (const auto& line : ShownSetAside())
        if (!shown.count(line)) kept += line;
    if (kept == text) return;
    if (kept.empty()) {
        if (folder_.Remove(kAsideShown)) folder_.Sync();
    } else {
        PutWhole(folder_, kNewAsideShown, kAsideShown, kept, true);
    }
}

void JournalStore::NoteOwnLog(const zv::win::FileIdentity& log, bool made) {
    const auto recorded = ReadOwnLog(folder_);
    const bool named = recorded && zv::win::StillIs(*recorded, log);
    // A log recorded as about to be made stays the product's until its identity follows: an installer ended in
    // between left it so, and the installer that opens it next records its identity (FinishMadeLog).
    const bool making = recorded && *recorded == kMaking;
    if (made && !named)
        PutWhole(folder_, kNewOwnLog, kOwnLog, zv::win::IdentityText(zv::win::WritingIdentity(log)), true);
    else if (!made && !named && !making && folder_.IdentityOf(kOwnLog).kind != EntryKind::None)
        folder_.Remove(kOwnLog);
}

JournalStore* JournalStore::LockingStore(const HeldFolder& installFolder) {
    const zv::win::FileIdentity folder = installFolder.Identity();
    const pid_t self = getpid();
    for (JournalStore* store : Locked().stores) {
        const zv::win::FileIdentity locked = store->lockedFolder_.Identity();
        if (store->folderLockOwner_ == self && locked.volume == folder.volume && locked.index == folder.index)
            return store;
    }
    return nullptr;
}

JournalStore::LogNote JournalStore::NoteMadeLog(const HeldFolder& installFolder, const zv::win::FileIdentity& log) {
    // Held while the record is written: the store that holds the folder is not let go meanwhile.
    const std::lock_guard guard(Locked().mutex);
    JournalStore* store = LockingStore(installFolder);
    if (!store) return LogNote::NoStore;
    const std::string text = zv::win::IdentityText(zv::win::WritingIdentity(log));
    return PutWhole(store->folder_, kNewOwnLog, kOwnLog, text, true).IsOpen() ? LogNote::Recorded : LogNote::Failed;
}

bool JournalStore::FinishMadeLog(const HeldFolder& installFolder, const zv::win::FileIdentity& log) {
    if (log.kind != EntryKind::File || log.size != 0) return false;
    const std::lock_guard guard(Locked().mutex);
    JournalStore* store = LockingStore(installFolder);
    const auto recorded = store ? ReadOwnLog(store->folder_) : std::nullopt;
    if (!recorded || *recorded != kMaking) return false;
    const std::string text = zv::win::IdentityText(zv::win::WritingIdentity(log));
    return PutWhole(store->folder_, kNewOwnLog, kOwnLog, text, true).IsOpen();
}

void JournalStore::NoteClaimedLog(const zv::win::FileIdentity& log, bool made) {
    ClaimSlot& slot = WizardClaim();
    const std::lock_guard lock(slot.mutex);
    if (slot.store) slot.store->NoteOwnLog(log, made);
}

std::optional<zv::win::FileIdentity> JournalStore::OwnLogOf(const std::string& installDir) {
    // Read where it stands, making nothing on the way, from a store that no other user can change.
    FolderCheck check;
    return ReadOwnLog(zv::win::ReachGuardedFolder(HomePath() + "\\" + StoreName(WithBackslash(installDir)), check));
}

std::optional<JournalRecord> JournalStore::UnfinishedRecordOf(const std::string& installDir) {
    FolderCheck check;
    const std::string folder = WithBackslash(installDir);
    const HeldFolder store = zv::win::ReachGuardedFolder(HomePath() + "\\" + StoreName(folder), check);
    JournalRecord record;
    if (!store.IsOpen() || ReadRecordIn(store, record) != RecordState::Read || record.ended ||
        PathKey(record.installDir) != PathKey(folder))
        return std::nullopt;
    return record;
}

std::optional<uint64_t> JournalStore::TakeNumber() {
    constexpr uint64_t kLast = std::numeric_limits<uint64_t>::max();
    if (nextNumber_ == 0) {
        const auto kept = Copies().IsOpen() ? Copies().Names() : std::nullopt;
        if (!kept) return std::nullopt;
        const HeldFolder aside = folder_.Folder(kAsideFolder);
        const auto setAside = aside.IsOpen() ? aside.Names() : std::nullopt;
        // After every copy kept or set aside, and every one the index names, so that a copy set aside never meets one
        // of the same number, nor the line of another.
        const std::string prefix = zv::win::ToWindowsPath(folder_.LinuxPathOf(kAsideFolder)) + "\\";
        const uint64_t highest =
            std::max({HighestNumber(*kept), HighestNumber(setAside.value_or(Names{})), HighestIndexed(aside, prefix)});
        nextNumber_ = highest == kLast ? kLast : highest + 1;
    }
    // The last number is never handed out, so that the numbers never wrap round to one in use.
    if (nextNumber_ == kLast) return std::nullopt;
    return nextNumber_++;
}

std::optional<KeptCopy> JournalStore::CopyIn(int fd, uint64_t number) {
    const std::string name = std::to_string(number);
    UniqueFd copy = Copies().CreateFile(name, kPrivateFile);
    if (!copy.IsOpen()) return std::nullopt;
    if (lseek(fd, 0, SEEK_SET) != 0 || !zv::win::CopyBytes(fd, copy.Get()) ||
        !zv::win::CopyAttributes(fd, copy.Get()) || !zv::win::SyncFile(copy.Get()) || !Copies().Sync()) {
        copy.Reset();
        Copies().Remove(name);
        return std::nullopt;
    }
    return KeptCopy{number, zv::win::IdentityOfDescriptor(copy.Get())};
}

std::optional<KeptCopy> JournalStore::CopyLinkIn(const HeldFolder& parent, const std::string& name,
                                                 const zv::win::FileIdentity& identity, uint64_t number) {
    const std::string copy = std::to_string(number);
    // The link copied must be the one recorded, before and after its text was read.
    if (!Copies().IsOpen() || !zv::win::SameMoved(identity, parent.IdentityOf(name)) ||
        !Copies().MakeLinkLike(copy, parent, name) || !zv::win::SameMoved(identity, parent.IdentityOf(name)) ||
        !Copies().Sync()) {
        Copies().Remove(copy);
        return std::nullopt;
    }
    return KeptCopy{number, Copies().IdentityOf(copy)};
}

bool JournalStore::MoveIn(const HeldFolder& parent, const std::string& name, uint64_t number,
                          const zv::win::FileIdentity& identity) {
    const std::string copy = std::to_string(number);
    if (!Copies().IsOpen() || !parent.Rename(name, Copies(), copy, false)) return false;
    // What moved must be what was recorded: anything put in its place in between goes back, or is set aside.
    if (!zv::win::SameMoved(identity, Copies().IdentityOf(copy))) {
        if (!Copies().Rename(copy, parent, name, false) || !parent.Sync())
            MoveAside(copy, zv::win::ToWindowsPath(parent.LinuxPathOf(name)), kWhyNotWhatMoved);
        zv::win::SetLastError(zv::win::kErrorAccessDenied);
        return false;
    }
    return Copies().Sync() && parent.Sync();
}

const HeldFolder& JournalStore::Copies() {
    if (!copies_.IsOpen()) copies_ = folder_.FolderOrNew(kJournalBackupFolder, kPrivateFolder);
    return copies_;
}

void JournalStore::Drop(const KeptCopy& copy) {
    const HeldFolder& copies = Copies();
    const std::string name = std::to_string(copy.number);
    if (!copies.IsOpen() || !IsKeptCopy(copies.IdentityOf(name), copy.identity)) return;
    if (copy.identity.kind != EntryKind::Folder) {
        copies.Remove(name);
        return;
    }
    const HeldFolder folder = copies.Folder(name);
    if (folder.IsOpen() && folder.RemoveContents()) copies.RemoveFolder(name);
}

bool JournalStore::DropUnkept(uint64_t number) {
    const HeldFolder& copies = Copies();
    const std::string name = std::to_string(number);
    // Only the installer writes the store: what stands at the number is the copy begun, whole or cut short.
    const EntryKind kind = copies.IsOpen() ? copies.IdentityOf(name).kind : EntryKind::Other;
    return kind == EntryKind::None || ((kind == EntryKind::File || kind == EntryKind::Link) && copies.Remove(name));
}

bool JournalStore::SetAside(const KeptCopy& copy, const std::string& path, std::string_view why) {
    const std::string name = std::to_string(copy.number);
    if (!Copies().IsOpen() || !IsKeptCopy(Copies().IdentityOf(name), copy.identity)) return true;
    return MoveAside(name, path, why);
}

void JournalStore::SetAsideUnnamed() {
    const auto names = Copies().IsOpen() ? Copies().Names() : std::nullopt;
    for (const auto& name : names.value_or(Names{})) MoveAside(name, "", kWhyNoRecord);
}

bool JournalStore::MoveAside(const std::string& name, const std::string& path, std::string_view why) {
    return PutAside(name, path, why, kTextCopySetAside, kTextCopyNotSetAside, Copies(),
                    [&](const HeldFolder& aside) { return Copies().Rename(name, aside, name, false); });
}

bool JournalStore::SetAsideFrom(const HeldFolder& parent, const std::string& name, const std::string& path,
                                std::string_view why) {
    const auto number = TakeNumber();
    if (!number) {
        WriteLogLine(kLogError, std::string(kTextNotMovedAside) + ShownPath(path));
        return false;
    }
    const std::string aside = std::to_string(*number);
    return PutAside(aside, path, why, kTextMovedAside, kTextNotMovedAside, parent, [&](const HeldFolder& folder) {
        return parent.Rename(name, folder, aside, false) ||
               (zv::win::GetLastError() == zv::win::kErrorNotSameDevice && MoveAcross(parent, name, folder, aside));
    });
}

bool JournalStore::PutAside(const std::string& name, const std::string& path, std::string_view why,
                            std::string_view done, std::string_view failed, const HeldFolder& from,
                            const std::function<bool(const HeldFolder& aside)>& move) {
    if (!aside_.IsOpen()) aside_ = folder_.FolderOrNew(kAsideFolder, kPrivateFolder);
    const std::string aside = zv::win::ToWindowsPath(folder_.LinuxPathOf(kAsideFolder)) + "\\" + name;
    const std::string shown = ShownPath(path);
    // An administrator finds there what each one was kept for, to put it back by hand. The line is durable before
    // the move: nothing lies there without its line. A line whose copy never came (an installer ended before the
    // move) names a copy still among the copies, or what still stands at its path, which a later start sets aside
    // with a line of its own.
    const std::string text = std::string(done) + shown + " -> " + aside + " (" + std::string(why) + ")";
    const bool indexed = aside_.IsOpen() && AppendTo(aside_, kAsideIndex, FormatLogLine(kLogInfo, text));
    // What the record does not know may be the user's: the completion page names it too, and where it went, until a
    // page has shown it, whatever start finishes the take-back. The page's line is durable before the move too, and
    // counts only once something lies where it says (ShownSetAside).
    const bool listed =
        !indexed || why != kWhyChangedByPrograms || AppendTo(folder_, kAsideShown, shown + " -> " + aside + "\r\n");
    if (!indexed || !listed || !move(aside_) || !aside_.Sync() || !from.Sync()) {
        const std::string line = std::string(failed) + shown + " -> " + aside;
        if (indexed) AppendTo(aside_, kAsideIndex, FormatLogLine(kLogError, line));
        WriteLogLine(kLogError, line);
        return false;
    }
    WriteLogLine(kLogInfo, text);
    return true;
}

void JournalStore::RemoveEmptyFolders() {
    copies_ = HeldFolder();
    folder_.RemoveFolder(kJournalBackupFolder);  // only when no copy is left in it
    RemoveEndedReadings(folder_);
    home_.RemoveFolder(name_);
}

void JournalStore::RemoveUnused(const std::string& installDir) {
    if (!installDir.empty()) {
        FolderCheck failed;
        const std::string name = StoreName(WithBackslash(installDir));
        const HeldFolder home = zv::win::OpenPrivateFolder(HomePath(), 1, failed);
        const HeldFolder store = home.IsOpen() ? home.Folder(name) : HeldFolder();
        // Locked as it goes: an installer that holds it keeps it, and one that opens it afterwards finds it gone and
        // makes it anew.
        if (store.IsOpen() && flock(store.Descriptor(), LOCK_EX | LOCK_NB) == 0 &&
            home.IdentityOf(name) == store.Identity())
            home.RemoveFolder(name);
    }
    // The stores' own folder goes where nothing is left in it: no store, no lock of an installer that holds a folder,
    // no reading. One that another installer opened just before, to make its store there, it finds gone, and makes
    // anew (OpenNamed).
    FolderCheck check;
    const HeldFolder data = zv::win::ReachGuardedFolder(zv::win::ProgramDataFolder(), check);
    if (data.IsOpen() && data.IdentityOf(kHomeFolder).kind == EntryKind::Folder) data.RemoveFolder(kHomeFolder);
}

void JournalStore::RemoveEndedReadings(const HeldFolder& store) {
    const auto names = store.IsOpen() ? store.Names() : std::nullopt;
    for (const auto& name : names.value_or(Names{})) {
        if (!std::string_view(name).starts_with(kPlanFolderPrefix)) continue;
        const HeldFolder folder = store.Folder(name);
        if (folder.IsOpen() && flock(folder.Descriptor(), LOCK_EX | LOCK_NB) == 0 && folder.RemoveContents())
            store.RemoveFolder(name);
    }
}

std::string JournalStore::RecordPath(const std::string& installDir) {
    return HomePath() + "\\" + StoreName(WithBackslash(installDir)) + "\\" + kJournalFileName;
}

std::string JournalStore::CopiesPath(const std::string& installDir) {
    return HomePath() + "\\" + StoreName(WithBackslash(installDir)) + "\\" + kJournalBackupFolder;
}

HeldFolder JournalStore::Folder(const std::string& installDir, bool make, std::string& path) {
    FolderCheck failed;
    const std::string name = StoreName(WithBackslash(installDir));
    path = HomePath() + "\\" + name;
    const HeldFolder home = zv::win::OpenPrivateFolder(HomePath(), 1, failed);
    if (!home.IsOpen()) return HeldFolder();
    return make ? PrivateLevel(home, name) : home.Folder(name);
}

HeldFolder JournalStore::Home(std::string& path) {
    FolderCheck failed;
    path = HomePath();
    return zv::win::OpenPrivateFolder(path, 1, failed);
}

std::vector<std::string> JournalStore::UnfinishedFolders(const std::string& productKey) {
    std::vector<std::string> folders;
    // Read where it stands, making nothing; each store is checked as it is opened for its take-back.
    FolderCheck failed;
    const HeldFolder home = zv::win::ReachGuardedFolder(HomePath(), failed);
    const auto names = home.IsOpen() ? home.Names() : std::nullopt;
    if (!names) return folders;
    for (const auto& name : *names) {
        JournalRecord record;
        const HeldFolder folder = home.Folder(name);
        // A record counts only in the store named after its install folder.
        if (folder.IsOpen() && ReadRecordIn(folder, record) == RecordState::Read && !record.ended &&
            record.productKey == productKey && StoreName(WithBackslash(record.installDir)) == name)
            folders.push_back(WithBackslash(record.installDir));
    }
    return folders;
}
