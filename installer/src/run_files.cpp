/*
 * Makes, changes, moves and removes files and folders for a run, telling the run journal of each
 * change before it happens so that it can be taken back. An operation first reaches the parent
 * folder and then works by name inside that held folder. Where the journal asks for it, a new file
 * or folder is made under an aside name, checked by identity and renamed into place; otherwise it
 * is made in place. A new file counts as finished only once it is closed.
 */
#include "run_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "journal_record.h"
#include "quillset/install_log.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "zv/win/error.h"
#include "zv/win/file.h"

namespace run_files {
namespace {

using zv::win::EntryKind;
using zv::win::HeldFolder;
using zv::win::UniqueFd;

constexpr uint32_t kFolderMode = 0755;

// Sets the last error and gives false, so that a check can return it at once; functions that give
// an optional put it before a comma and std::nullopt.
bool Fail(uint32_t code) {
    zv::win::SetLastError(code);
    return false;
}

// Gives the held parent folder and the last name of the path, or nothing where the path cannot be
// reached.
std::optional<zv::win::HeldPath> Reach(const std::string& path) { return RunJournal::Instance().Reach(path); }

// A file without a name in the folder, open for writing: nothing stands for it anywhere until it is linked. None
// where the volume makes no such file.
UniqueFd UnnamedFile(const HeldFolder& parent, uint32_t mode) {
    // O_EXCL is left out on purpose of the flags: with O_TMPFILE it would forbid linking the file
    // to a name later.
    return UniqueFd(openat(parent.Descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

// Gives the file without a name open as `fd` the name in the folder, replacing nothing.
bool LinkUnnamed(int fd, const HeldFolder& parent, const std::string& name) {
    int linked = linkat(fd, "", parent.Descriptor(), name.c_str(), AT_EMPTY_PATH);
    // Without the right to link a descriptor, through the process's own view of it.
    if (linked != 0 && errno == ENOENT) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // Following the link under /proc leads to the open file itself; without AT_SYMLINK_FOLLOW
        // the call would try to link the symbolic link.
        linked = linkat(AT_FDCWD, self.c_str(), parent.Descriptor(), name.c_str(), AT_SYMLINK_FOLLOW);
    }
    // A taken name is told apart from the other failures, because MadeAside::File gives up on it
    // but tries another way after the rest.
    return linked == 0 || Fail(errno == EEXIST ? zv::win::kErrorAlreadyExists : zv::win::kErrorAccessDenied);
}

// Held in a function's static, so it exists from its first use and stays empty until a test sets
// it.
std::function<void(AsideStep, const std::string&, const std::string&)>& AsideHook() {
    static std::function<void(AsideStep, const std::string&, const std::string&)> hook;
    return hook;
}

}  // namespace

void AtAsideStepForTesting(std::function<void(AsideStep step, const std::string& aside, const std::string& path)> act) {
    AsideHook() = std::move(act);
}

// The journal hands out the aside name before anything is made, and learns the file's identity
// before the file gets that name where the volume allows it. Once `made` exists, each early return
// discards through its destructor what was made so far.
std::optional<MadeAside> MadeAside::File(HeldFolder parent, std::string name, std::string path, uint32_t mode) {
    RunJournal& journal = RunJournal::Instance();
    auto aside = journal.WillMakeAside(parent, path, false);
    if (!aside) return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    MadeAside made(std::move(parent), std::move(name), std::move(path), std::move(*aside));
    auto known = [&] {
        made.TakeIdentity();
        return journal.MadeAside(made.path_, made.aside_, zv::win::WritingIdentity(made.made_)) ||
               Fail(zv::win::kErrorAccessDenied);
    };
    made.fd_ = UnnamedFile(made.parent_, mode);
    if (made.fd_.IsOpen()) {
        if (!known()) return std::nullopt;
        // Linking comes after known(), so that on this way a file never stands under the aside
        // name without the journal knowing its identity.
        if (LinkUnnamed(made.fd_.Get(), made.parent_, made.aside_)) return made;
        // Something stands under the name already: it is not the run's.
        if (zv::win::GetLastError() == zv::win::kErrorAlreadyExists) return std::nullopt;
        // Closing the descriptor lets the nameless file go; known() then runs a second time, for
        // the identity of the file that takes its place.
        made.fd_.Reset();
    }
    // Where the volume or the system names no file made without a name, the file is made under its name at once.
    made.fd_ = made.parent_.CreateFile(made.aside_, mode);
    if (!made.fd_.IsOpen() || !known()) return std::nullopt;
    return made;
}

// A folder cannot be made without a name, so it gets its aside name at once, and its identity is
// read from the folder as held.
std::optional<MadeAside> MadeAside::Folder(HeldFolder parent, std::string name, std::string path) {
    RunJournal& journal = RunJournal::Instance();
    auto aside = journal.WillMakeAside(parent, path, true);
    if (!aside) return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    MadeAside made(std::move(parent), std::move(name), std::move(path), std::move(*aside));
    if (!made.parent_.MakeFolder(made.aside_, kFolderMode)) return std::nullopt;
    // Something put in its place before it is held is not the run's, and stays.
    const HeldFolder folder = made.parent_.Folder(made.aside_);
    if (!folder.IsOpen()) return std::nullopt;
    made.made_ = folder.Identity();
    if (!journal.MadeAside(made.path_, made.aside_, made.made_)) return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    return made;
}

// File and Folder return by moving, so this relies on a moved-from object no longer holding its
// parent: otherwise the local left behind would discard what its caller has just received.
MadeAside::~MadeAside() {
    if (parent_.IsOpen() && !settled_) Discard();
}

// Read from the descriptor and not by name, so it describes the file written even if something
// else has taken the name.
void MadeAside::TakeIdentity() { made_ = zv::win::IdentityOfDescriptor(fd_.Get()); }

void MadeAside::Discard() {
    // Kept and set again at the end, because the cleanup may change the error that the caller is
    // to see.
    const uint32_t error = zv::win::GetLastError();
    settled_ = true;
    if (fd_.IsOpen()) {
        // The identity must be taken before the descriptor closes, since nothing else leads surely
        // to this file afterwards.
        TakeIdentity();
        fd_.Reset();  // a file without a name is gone with it
    }
    const zv::win::FileIdentity standing = parent_.IdentityOf(aside_);
    // Only an entry that matches what was made is removed; one that someone else put under the
    // aside name stays.
    if (standing.kind != EntryKind::None && zv::win::SameMoved(made_, standing))
        made_.kind == EntryKind::Folder ? parent_.RemoveFolder(aside_) : parent_.Remove(aside_);
    RunJournal::Instance().NotMade(path_);
    zv::win::SetLastError(error);
}

// Ends a move whose entry failed the identity check: the entry is left standing, as it is not the
// run's to remove, and the journal is told that nothing was made.
bool MadeAside::NotWhatWasMade() {
    WriteLogLine(kLogError, std::string(kTextNotWhatWasMade) + path_);
    RunJournal::Instance().NotMade(path_);
    return Fail(zv::win::kErrorAccessDenied);
}

// Compares the identity both before and after the rename, as the name could come to stand for
// something else between the look and the move.
bool MadeAside::PutInPlace() {
    const auto step = [this](AsideStep at) {
        if (AsideHook()) AsideHook()(at, parent_.LinuxPathOf(aside_), parent_.LinuxPathOf(name_));
    };
    step(AsideStep::Moving);
    bool closed = true;
    if (fd_.IsOpen()) {
        // Taken again after the last write, so that the comparisons below use the file as it was
        // finished.
        TakeIdentity();
        closed = fd_.Reset();
    }
    // From here each way out deals with the aside entry itself, so the destructor must not discard
    // it again.
    settled_ = true;
    if (!zv::win::SameMoved(made_, parent_.IdentityOf(aside_))) return NotWhatWasMade();
    // The rename replaces nothing: an entry that appeared under the final name meanwhile makes it
    // fail, and the aside entry is discarded with the rename's error kept.
    if (!parent_.Rename(aside_, parent_, name_, false)) {
        Discard();
        return false;
    }
    step(AsideStep::Moved);
    if (!zv::win::SameMoved(made_, parent_.IdentityOf(name_))) return NotWhatWasMade();
    RunJournal::Instance().Made(parent_, name_, path_);
    // A failed close gives false although the file stands in place and is recorded as made.
    return closed;
}

// The refusals come first, before the journal or the folder is changed: an entry to keep, a file
// in use, a folder, or a read-only file that the caller does not want replaced. Only then is the
// change announced, the old entry removed and the new file made.
std::optional<NewFile> NewFile::Create(const std::string& path, bool append, uint32_t mode, ReadOnlyTarget readOnly,
                                       Standing standing) {
    RunJournal& journal = RunJournal::Instance();
    auto reach = Reach(path);
    if (!reach) return std::nullopt;
    // Both refer into `reach`. The parent is moved into the new file further down and must not be
    // used after that.
    HeldFolder& parent = reach->parent;
    const std::string& name = reach->name;
    const EntryKind kind = parent.IdentityOf(name).kind;
    if (standing == Standing::Keep && kind != EntryKind::None) return Fail(zv::win::kErrorAlreadyExists), std::nullopt;
    if (parent.InUse(name)) return Fail(zv::win::kErrorSharingViolation), std::nullopt;
    const bool readOnlyFile = kind == EntryKind::File && parent.IsReadOnly(name);
    if (kind == EntryKind::Folder || (readOnlyFile && readOnly == ReadOnlyTarget::Refuse))
        return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    // An existing file's mode wins over the one asked for, and a read-only file gains the owner's
    // write bit: 0444 becomes 0644. It is set again after creation, because the umask may cut the
    // mode given there.
    if (kind == EntryKind::File) mode = parent.ModeOf(name) | (readOnlyFile ? 0200 : 0);
    if (!journal.WillChange(parent, name, path)) return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    // Opened before the old file is removed: its bytes stay readable through the descriptor once
    // its name is gone.
    const UniqueFd old = append && kind == EntryKind::File ? parent.OpenForReading(name) : UniqueFd();
    // What stands there now goes: its way back is kept, or a run that is not recorded replaces it. Until it is gone
    // it stays known by what the record says of it.
    if (standing == Standing::Replace && parent.IdentityOf(name).kind != EntryKind::None && !parent.Remove(name))
        return std::nullopt;
    std::optional<NewFile> file;
    if (journal.MakesAside(path)) {
        auto aside = MadeAside::File(std::move(parent), name, path, mode);
        if (!aside) return std::nullopt;
        file.emplace(NewFile(std::move(*aside)));
    } else {
        // Announced before the file exists, and followed by its identity as soon as it is open, so
        // that an installer ended in between leaves a record of it.
        if (!journal.Expect(path, kMaking)) return Fail(zv::win::kErrorAccessDenied), std::nullopt;
        UniqueFd fd = parent.CreateFile(name, mode);
        if (!fd.IsOpen()) return std::nullopt;
        // A file that the journal could not take in is removed at once.
        if (!journal.Writing(path, fd.Get())) {
            fd.Reset();
            parent.Remove(name);
            return Fail(zv::win::kErrorAccessDenied), std::nullopt;
        }
        file.emplace(NewFile(std::move(fd), std::move(parent), name, path));
    }
    // What goes again where this fails: a file made aside by itself, one made in place by the record.
    if (kind == EntryKind::File && !zv::win::SetMode(file->Descriptor(), mode)) return std::nullopt;
    // The old bytes go in first, so later writes follow them. A failed copy is remembered in
    // failed_ and shows when the file is closed.
    if (old.IsOpen()) file->WriteFrom(old.Get());
    return file;
}

// A failure sticks: later writes are skipped, and Close gives false even if the caller ignored
// this result.
bool NewFile::Write(const void* data, size_t size) {
    failed_ = failed_ || !zv::win::WriteAll(Descriptor(), data, size);
    return !failed_;
}

bool NewFile::WriteFrom(int fd) {
    failed_ = failed_ || !zv::win::CopyBytes(fd, Descriptor());
    return !failed_;
}

// The file is put in place, or recorded as made, even after a failed write; the result then tells
// the caller that its content is not whole.
bool NewFile::Close() {
    if (aside_) return aside_->PutInPlace() && !failed_;
    const bool closed = fd_.Reset();
    RunJournal::Instance().Made(parent_, name_, path_);
    return closed && !failed_;
}

bool WriteFile(const std::string& path, std::string_view bytes, bool append, Standing standing) {
    auto file = NewFile::Create(path, append, 0666, ReadOnlyTarget::Refuse, standing);
    if (!file) return false;
    const bool written = file->Write(bytes.data(), bytes.size());
    // Close stands first so that it runs whether or not the write succeeded.
    return file->Close() && written;
}

bool CopyFile(const std::string& from, const std::string& to, ReadOnlyTarget readOnly) {
    const auto source = Reach(from);
    // The source is opened before the target is touched, so a source that cannot be read leaves
    // the target as it was.
    const UniqueFd in = source ? source->parent.OpenForReading(source->name) : UniqueFd();
    if (!in.IsOpen()) return false;
    // Only the permission bits are carried over: a source with 04755 gives a copy with 0755.
    auto file = NewFile::Create(to, false, source->parent.ModeOf(source->name) & 0777, readOnly);
    if (!file) return false;
    const bool copied = file->WriteFrom(in.Get());
    return file->Close() && copied;
}

bool MakeFolder(const std::string& path) {
    RunJournal& journal = RunJournal::Instance();
    auto reach = Reach(path);
    if (!reach) return false;
    // A link may give way to the folder while the run keeps its way back; anything else stands.
    const EntryKind kind = reach->parent.IdentityOf(reach->name).kind;
    if (kind != EntryKind::None && kind != EntryKind::Link) return Fail(zv::win::kErrorAlreadyExists);
    if (!journal.WillChange(reach->parent, reach->name, path)) return Fail(zv::win::kErrorAccessDenied);
    if (journal.MakesAside(path)) {
        auto aside = MadeAside::Folder(std::move(reach->parent), reach->name, path);
        return aside && aside->PutInPlace();
    }
    // Announced before the folder is made in place, for the same reason as a file in
    // NewFile::Create.
    if (!journal.Expect(path, kMaking)) return Fail(zv::win::kErrorAccessDenied);
    if (!reach->parent.MakeFolder(reach->name, kFolderMode)) return false;
    journal.Made(reach->parent, reach->name, path);
    return true;
}

bool RemoveFile(const std::string& path) {
    const auto reach = Reach(path);
    if (!reach) return false;
    const EntryKind kind = reach->parent.IdentityOf(reach->name).kind;
    if (kind == EntryKind::None) return Fail(zv::win::kErrorFileNotFound);
    // Read-only is asked of files alone; a link is removed whatever it points to.
    if (kind == EntryKind::Folder || (kind == EntryKind::File && reach->parent.IsReadOnly(reach->name)))
        return Fail(zv::win::kErrorAccessDenied);
    if (reach->parent.InUse(reach->name)) return Fail(zv::win::kErrorSharingViolation);
    if (!RunJournal::Instance().WillRemove(reach->parent, reach->name, path)) return Fail(zv::win::kErrorAccessDenied);
    // A link is gone already when it was kept.
    return reach->parent.IdentityOf(reach->name).kind == EntryKind::None || reach->parent.Remove(reach->name);
}

bool RemoveFolder(const std::string& path) {
    const auto reach = Reach(path);
    if (!reach || reach->parent.IdentityOf(reach->name).kind != EntryKind::Folder) return false;
    if (!RunJournal::Instance().WillRemove(reach->parent, reach->name, path)) return false;
    // The journal may have moved the folder away to keep it, which counts as removed.
    return reach->parent.IdentityOf(reach->name).kind == EntryKind::None || reach->parent.RemoveFolder(reach->name);
}

// Gives no result: a tree that cannot be reached, recorded or emptied stays, wholly or in part.
void RemoveTree(const std::string& path) {
    const auto reach = Reach(path);
    if (!reach || reach->parent.IdentityOf(reach->name).kind != EntryKind::Folder) return;
    if (!RunJournal::Instance().WillRemove(reach->parent, reach->name, path)) return;
    // A folder that was kept has moved away whole.
    const HeldFolder folder = reach->parent.Folder(reach->name);
    // The folder itself goes only after all its contents went.
    if (folder.IsOpen() && folder.RemoveContents()) reach->parent.RemoveFolder(reach->name);
}

bool MoveFile(const std::string& from, const std::string& to, bool replace) {
    RunJournal& journal = RunJournal::Instance();
    const auto source = Reach(from), target = Reach(to);
    if (!source || !target) return false;
    // An early look for a clear error; the rename below gets `replace` as well, for an entry that
    // appears in between.
    if (!replace && target->parent.IdentityOf(target->name).kind != EntryKind::None)
        return Fail(zv::win::kErrorAlreadyExists);
    // The file is known at its new path before it moves there: an installer ended right after the move leaves it
    // known as the run's, to go again in favour of what was kept there.
    const zv::win::FileIdentity moving = source->parent.IdentityOf(source->name);
    // Both ends are announced, as the move changes what stands at each of them. A rename keeps the
    // file's identity, so the one read at the old path is valid for the new.
    if (!journal.WillChange(target->parent, target->name, to) ||
        !journal.WillChange(source->parent, source->name, from) ||
        (moving.kind == EntryKind::File && !journal.Expect(to, zv::win::WritingIdentity(moving))))
        return Fail(zv::win::kErrorAccessDenied);
    if (!source->parent.Rename(source->name, target->parent, target->name, replace)) return false;
    journal.Made(target->parent, target->name, to);
    journal.Made(source->parent, source->name, from);
    return true;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    const auto reach = Reach(path);
    if (!reach) return false;
    if (reach->parent.IdentityOf(reach->name).kind != EntryKind::File) return Fail(zv::win::kErrorAccessDenied);
    // Nothing would change, so the journal is not told.
    if (reach->parent.IsReadOnly(reach->name) == readOnly) return true;
    RunJournal& journal = RunJournal::Instance();
    // The file stays the same one and only its attribute changes, so its present identity is what
    // the journal is to expect.
    if (!journal.WillChange(reach->parent, reach->name, path) ||
        !journal.Expect(path, zv::win::WritingIdentity(reach->parent.IdentityOf(reach->name))))
        return Fail(zv::win::kErrorAccessDenied);
    const bool set = reach->parent.SetReadOnly(reach->name, readOnly);
    journal.Made(reach->parent, reach->name, path);
    return set;
}

// An empty optional means that the folder could not be read; an empty folder gives an empty list.
std::optional<std::vector<Listed>> List(const std::string& folder) {
    const auto reach = Reach(folder);
    const HeldFolder held = reach ? reach->parent.Folder(reach->name) : HeldFolder();
    const auto names = held.IsOpen() ? held.Names() : std::nullopt;
    if (!names) return std::nullopt;
    std::vector<Listed> listed;
    // The entry itself is looked at, so a link to a folder is not listed as a folder.
    for (const auto& name : *names) listed.push_back({name, held.IdentityOf(name).kind == EntryKind::Folder});
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return zv::win::ListedBefore(a.name, b.name); });
    return listed;
}

}  // namespace run_files
