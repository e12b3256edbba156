#include "run_files.h"

#include <algorithm>

#include "journal_record.h"
#include "quillset/run_journal.h"
#include "zv/win/error.h"
#include "zv/win/file.h"

namespace run_files {
namespace {

using zv::win::EntryKind;
using zv::win::HeldFolder;
using zv::win::UniqueFd;

constexpr uint32_t kFolderMode = 0755;

bool Fail(uint32_t code) {
    zv::win::SetLastError(code);
    return false;
}

std::optional<zv::win::HeldPath> Reach(const std::string& path) { return RunJournal::Instance().Reach(path); }

// Renames what the run made under a name of its own to its path, replacing nothing, and records it there once it is
// found there. Where the path is taken, what was made goes again and the path is not the run's, as where anything
// stood there before; where something else stands at the path right after the move, it is not taken for the run's.
bool PutInPlace(const HeldFolder& parent, const std::string& aside, const std::string& name, const std::string& path) {
    RunJournal& journal = RunJournal::Instance();
    const zv::win::FileIdentity made = parent.IdentityOf(aside);
    if (parent.Rename(aside, parent, name, false)) {
        if (!zv::win::SameMoved(made, parent.IdentityOf(name))) return Fail(zv::win::kErrorAccessDenied);
        journal.Made(parent, name, path);
        return true;
    }
    const uint32_t error = zv::win::GetLastError();
    if (zv::win::StillIs(made, parent.IdentityOf(aside)))
        made.kind == EntryKind::Folder ? parent.RemoveFolder(aside) : parent.Remove(aside);
    journal.NotMade(path);
    return Fail(error);
}

// A new folder made aside (RunJournal::MakesAside).
bool MakeFolderAside(const HeldFolder& parent, const std::string& name, const std::string& path) {
    RunJournal& journal = RunJournal::Instance();
    const auto aside = journal.WillMakeAside(parent, path);
    if (!aside) return Fail(zv::win::kErrorAccessDenied);
    if (!parent.MakeFolder(*aside, kFolderMode)) return false;
    if (!journal.MadeAside(path, *aside, parent.IdentityOf(*aside))) {
        parent.RemoveFolder(*aside);
        return Fail(zv::win::kErrorAccessDenied);
    }
    return PutInPlace(parent, *aside, name, path);
}

}  // namespace

std::optional<NewFile> NewFile::Create(const std::string& path, bool append, uint32_t mode, ReadOnlyTarget readOnly) {
    RunJournal& journal = RunJournal::Instance();
    auto reach = Reach(path);
    if (!reach) return std::nullopt;
    HeldFolder& parent = reach->parent;
    const std::string& name = reach->name;
    const EntryKind kind = parent.IdentityOf(name).kind;
    if (parent.InUse(name)) return Fail(zv::win::kErrorSharingViolation), std::nullopt;
    const bool readOnlyFile = kind == EntryKind::File && parent.IsReadOnly(name);
    if (kind == EntryKind::Folder || (readOnlyFile && readOnly == ReadOnlyTarget::Refuse))
        return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    if (kind == EntryKind::File) mode = parent.ModeOf(name) | (readOnlyFile ? 0200 : 0);
    if (!journal.WillChange(parent, name, path)) return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    const UniqueFd old = append && kind == EntryKind::File ? parent.OpenForReading(name) : UniqueFd();
    // What stands there now goes: its way back is kept, or a run that is not recorded replaces it. Until it is gone
    // it stays known by what the record says of it.
    if (parent.IdentityOf(name).kind != EntryKind::None && !parent.Remove(name)) return std::nullopt;
    std::optional<std::string> aside;
    if (journal.MakesAside(path)) {
        aside = journal.WillMakeAside(parent, path);
        if (!aside) return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    } else if (!journal.Expect(path, kMaking)) {
        return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    }
    const std::string made = aside.value_or(name);
    UniqueFd fd = parent.CreateFile(made, mode);
    if (!fd.IsOpen() || (kind == EntryKind::File && !zv::win::SetMode(fd.Get(), mode))) return std::nullopt;
    const bool known =
        aside ? journal.MadeAside(path, made, zv::win::WritingIdentity(zv::win::IdentityOfDescriptor(fd.Get())))
              : journal.Writing(path, fd.Get());
    if (!known) {
        fd.Reset();
        parent.Remove(made);
        return Fail(zv::win::kErrorAccessDenied), std::nullopt;
    }
    NewFile file(std::move(fd), std::move(reach->parent), reach->name, path, aside.value_or(""));
    if (old.IsOpen()) file.WriteFrom(old.Get());
    return file;
}

bool NewFile::Write(const void* data, size_t size) {
    failed_ = failed_ || !zv::win::WriteAll(fd_.Get(), data, size);
    return !failed_;
}

bool NewFile::WriteFrom(int fd) {
    failed_ = failed_ || !zv::win::CopyBytes(fd, fd_.Get());
    return !failed_;
}

bool NewFile::Close() {
    const bool closed = fd_.Reset();
    if (!aside_.empty()) return PutInPlace(parent_, aside_, name_, path_) && closed && !failed_;
    RunJournal::Instance().Made(parent_, name_, path_);
    return closed && !failed_;
}

bool WriteFile(const std::string& path, std::string_view bytes, bool append) {
    auto file = NewFile::Create(path, append);
    if (!file) return false;
    const bool written = file->Write(bytes.data(), bytes.size());
    return file->Close() && written;
}

bool CopyFile(const std::string& from, const std::string& to, ReadOnlyTarget readOnly) {
    const auto source = Reach(from);
    const UniqueFd in = source ? source->parent.OpenForReading(source->name) : UniqueFd();
    if (!in.IsOpen()) return false;
    auto file = NewFile::Create(to, false, source->parent.ModeOf(source->name) & 0777, readOnly);
    if (!file) return false;
    const bool copied = file->WriteFrom(in.Get());
    return file->Close() && copied;
}

bool MakeFolder(const std::string& path) {
    RunJournal& journal = RunJournal::Instance();
    const auto reach = Reach(path);
    if (!reach) return false;
    // A link may give way to the folder while the run keeps its way back; anything else stands.
    const EntryKind kind = reach->parent.IdentityOf(reach->name).kind;
    if (kind != EntryKind::None && kind != EntryKind::Link) return Fail(zv::win::kErrorAlreadyExists);
    if (!journal.WillChange(reach->parent, reach->name, path)) return Fail(zv::win::kErrorAccessDenied);
    if (journal.MakesAside(path)) return MakeFolderAside(reach->parent, reach->name, path);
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
    return reach->parent.IdentityOf(reach->name).kind == EntryKind::None || reach->parent.RemoveFolder(reach->name);
}

void RemoveTree(const std::string& path) {
    const auto reach = Reach(path);
    if (!reach || reach->parent.IdentityOf(reach->name).kind != EntryKind::Folder) return;
    if (!RunJournal::Instance().WillRemove(reach->parent, reach->name, path)) return;
    // A folder that was kept has moved away whole.
    const HeldFolder folder = reach->parent.Folder(reach->name);
    if (folder.IsOpen() && folder.RemoveContents()) reach->parent.RemoveFolder(reach->name);
}

bool MoveFile(const std::string& from, const std::string& to, bool replace) {
    RunJournal& journal = RunJournal::Instance();
    const auto source = Reach(from), target = Reach(to);
    if (!source || !target) return false;
    if (!replace && target->parent.IdentityOf(target->name).kind != EntryKind::None)
        return Fail(zv::win::kErrorAlreadyExists);
    // The file is known at its new path before it moves there: an installer ended right after the move leaves it
    // known as the run's, to go again in favour of what was kept there.
    const zv::win::FileIdentity moving = source->parent.IdentityOf(source->name);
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
    if (reach->parent.IsReadOnly(reach->name) == readOnly) return true;
    RunJournal& journal = RunJournal::Instance();
    if (!journal.WillChange(reach->parent, reach->name, path) ||
        !journal.Expect(path, zv::win::WritingIdentity(reach->parent.IdentityOf(reach->name))))
        return Fail(zv::win::kErrorAccessDenied);
    const bool set = reach->parent.SetReadOnly(reach->name, readOnly);
    journal.Made(reach->parent, reach->name, path);
    return set;
}

std::optional<std::vector<Listed>> List(const std::string& folder) {
    const auto reach = Reach(folder);
    const HeldFolder held = reach ? reach->parent.Folder(reach->name) : HeldFolder();
    const auto names = held.IsOpen() ? held.Names() : std::nullopt;
    if (!names) return std::nullopt;
    std::vector<Listed> listed;
    for (const auto& name : *names) listed.push_back({name, held.IdentityOf(name).kind == EntryKind::Folder});
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return zv::win::ListedBefore(a.name, b.name); });
    return listed;
}

}  // namespace run_files
