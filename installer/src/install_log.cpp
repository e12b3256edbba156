#include "quillset/install_log.h"

#include <ctime>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "journal_record.h"
#include "journal_store.h"
#include "zv/win/error.h"
#include "zv/win/codepage.h"
#include "zv/win/private_folder.h"

namespace {

constexpr uint32_t kLogMode = 0666;  // less the umask, as any file the program writes

std::string& FixedTime() {
    static std::string fixed;
    return fixed;
}

// A new log at the name in the folder. Where this installer holds the folder as an install folder, the installer's
// store for it records the new log as the product's before it stands at its name, so that an installer ended at any
// point leaves no log of the product's that a later one takes for a user's; a log whose record could not be written is
// not made. Where the volume makes no file without a name, the store records first that the log is about to be made,
// and its identity once it stands. None where nothing was made, or something came to stand at the name.
zv::win::UniqueFd MakeLog(const zv::win::HeldFolder& folder, std::string_view name) {
    using Note = JournalStore::LogNote;
    zv::win::UniqueFd fd = folder.CreateUnnamed(kLogMode);
    const bool unnamed = fd.IsOpen();
    if (!unnamed) {
        if (zv::win::GetLastError() != zv::win::kErrorNotSupported ||
            JournalStore::NoteMadeLog(folder, kMaking) == Note::Failed)
            return fd;
        fd = folder.CreateFile(name, kLogMode);
        if (!fd.IsOpen()) return fd;
    }
    const Note noted = JournalStore::NoteMadeLog(folder, zv::win::IdentityOfDescriptor(fd.Get()));
    if (unnamed && (noted == Note::Failed || !folder.Name(fd.Get(), name))) return {};
    return fd;
}

}  // namespace

bool InstallLogFile::Open(const std::string& path, bool truncate) {
    const size_t cut = path.find_last_of("\\/");
    const size_t name = cut == std::string::npos ? 0 : cut + 1;
    zv::win::FolderCheck check;
    return Open(zv::win::ReachGuardedFolder(path.substr(0, name), check), std::string_view(path).substr(name),
                truncate);
}

bool InstallLogFile::Open(const zv::win::HeldFolder& folder, std::string_view name, bool truncate) {
    CloseFile();
    if (!folder.IsOpen()) return false;
    // Made only where nothing stands at the name: a file put there meanwhile is opened as one found.
    zv::win::UniqueFd fd =
        folder.IdentityOf(name).kind == zv::win::EntryKind::None ? MakeLog(folder, name) : zv::win::UniqueFd();
    if (fd.IsOpen()) {
        made_ = zv::win::WritingIdentity(zv::win::IdentityOfDescriptor(fd.Get()));
    } else {
        fd = folder.OpenForWriting(name, truncate, kLogMode);
        if (!fd.IsOpen()) return false;
        // The empty log that an installer ended before it recorded its identity left is the product's: its identity is
        // recorded now, and it counts as this log's own.
        const zv::win::FileIdentity found = zv::win::IdentityOfDescriptor(fd.Get());
        if (!truncate && JournalStore::FinishMadeLog(folder, found)) made_ = zv::win::WritingIdentity(found);
    }
    file_ = fdopen(fd.Get(), truncate ? "wb" : "ab");
    if (file_) fd.Release();
    return file_ != nullptr;
}

void InstallLogFile::CloseFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void InstallLogFile::Close() {
    CloseFile();
    heldBack_ = false;
    heldLines_.clear();
}

void InstallLogFile::HoldBack() { heldBack_ = true; }

void InstallLogFile::Release() {
    if (!heldBack_) return;
    heldBack_ = false;
    WriteBytes(heldLines_);
    heldLines_.clear();
}

void InstallLogFile::WriteBytes(std::string_view bytes) {
    if (heldBack_)
        heldLines_.append(bytes);
    else if (file_)
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

bool InstallLogFile::Made(const zv::win::FileIdentity& identity) const {
    return made_.kind != zv::win::EntryKind::None && zv::win::StillIs(made_, identity);
}

zv::win::FileIdentity InstallLogFile::Identity() {
    if (!file_ || std::fflush(file_) != 0) return {};
    return zv::win::IdentityOfDescriptor(fileno(file_));
}

std::string LogTime() {
    if (!FixedTime().empty()) return FixedTime();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

void SetLogTimeForTesting(std::string fixed) { FixedTime() = std::move(fixed); }

std::string FormatLogLine(std::string_view tag, std::string_view text, std::string_view ending) {
    std::string line(tag);
    line.append(LogTime()).append("]:").append(text).append(ending);
    return zv::win::Utf8ToCp936(line);
}

void WriteErrorLineIfOpen(std::string_view text, std::string_view ending) {
    if (InstallLog.IsOpen()) InstallLog.WriteBytes(FormatLogLine(kLogError, text, ending));
}

void WriteLogLine(std::string_view tag, std::string_view text) {
    // Without an install folder there is no log: a name alone would put it in the installer's folder.
    if (!InstallLog.IsOpen() && !InstallDir.empty()) InstallLog.Open(InstallDir + std::string(kInstallLogName), false);
    InstallLog.WriteBytes(FormatLogLine(tag, text));
}

void CInstallHelper::WriteErrorLog(std::string text) { WriteLogLine(kLogError, text); }

void CInstallHelper::WriteInfoLog(std::string text) { WriteLogLine(kLogInfo, text); }
