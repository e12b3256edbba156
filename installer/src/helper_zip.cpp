// Zip packages: whole packages, one archive into a folder, one named entry.
#include <unzip.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "run_files.h"
#include "zv/win/codepage.h"
#include "zv/win/file.h"
#include "zv/win/path.h"

namespace {

constexpr size_t kStoredNameBuffer = 260;
constexpr size_t kConvertedNameBuffer = 1024;
constexpr size_t kCopyBlock = 4096;

void AppendBackslash(std::string& folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
}

// The target folder joined with the name stays inside the target: leading separators only say so.
std::string WithoutLeadingSeparators(const std::string& name) {
    size_t first = name.find_first_not_of("\\/");
    return first == std::string::npos ? std::string() : name.substr(first);
}

// A name that names a drive or climbs with ".." would be written outside the target.
bool LeavesTarget(const std::string& name) {
    if (name.empty()) return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find_first_of("\\/", pos);
        if (end == std::string::npos) end = name.size();
        if (name.compare(pos, end - pos, "..") == 0 && end - pos == 2) return true;
        pos = end + 1;
    }
    return false;
}

// Free bytes of the volume that will hold the path: asked of its nearest folder that exists.
std::optional<uint64_t> FreeBytesFor(std::string path) {
    for (;;) {
        if (auto bytes = zv::win::FreeBytes(path)) return bytes;
        size_t cut = path.find_last_of("\\/");
        if (cut == std::string::npos || cut == 0) return std::nullopt;
        path.resize(cut);
    }
}

bool FitsFreeSpace(const std::string& path, uint64_t bytes) {
    auto free = FreeBytesFor(path);
    return !free || bytes <= *free;
}

int Fail(int code, std::string_view reason, const std::string& name) {
    WriteErrorLineIfOpen(std::string(reason) + name);
    return code;
}

// The current entry's stored name, cut to the name buffer, and what its header declares.
struct StoredEntry {
    std::string name;
    uint64_t size = 0;
    bool nameWhole = false;  // the name fits the buffer and holds no zero byte
};

int ReadStoredEntry(unzFile zip, StoredEntry& entry) {
    char buf[kStoredNameBuffer] = {};
    unz_file_info64 info{};
    int rc = unzGetCurrentFileInfo64(zip, &info, buf, kStoredNameBuffer - 1, nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) return rc;
    entry.name = buf;
    entry.size = info.uncompressed_size;
    entry.nameWhole = info.size_filename < kStoredNameBuffer && entry.name.size() == info.size_filename;
    return UNZ_OK;
}

// Copies the open entry into the file, never more bytes than it declares. 0 when every declared byte
// arrived and was written; on failure the code and the reason for the log.
struct CopyResult {
    int code = 0;
    std::string_view reason;
};

CopyResult CopyEntryData(unzFile zip, run_files::NewFile& out, uint64_t declared) {
    char block[kCopyBlock];
    uint64_t written = 0;
    for (;;) {
        int n = unzReadCurrentFile(zip, block, sizeof block);
        if (n < 0) return {kZipReadFailed, kTextEntryDamaged};
        if (n == 0) break;
        if (static_cast<uint64_t>(n) > declared - written) return {kZipReadFailed, kTextEntryDamaged};
        if (!out.Write(block, static_cast<size_t>(n))) return {kZipShortWrite, kTextEntryWriteFailed};
        written += static_cast<uint64_t>(n);
    }
    if (written != declared) return {kZipReadFailed, kTextEntryDamaged};
    return {};
}

// Opens an archive and reads its number of entries; on failure `error` holds the result code.
unzFile OpenArchive(const std::string& zipPath, ZPOS64_T& entries, int& error) {
    unzFile zip = unzOpen64(zv::win::ToLinuxPath(zipPath).c_str());
    if (!zip) {
        error = kZipCannotOpen;
        return nullptr;
    }
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(zip, &info) != UNZ_OK) {
        unzClose(zip);
        error = kZipNoDirectory;
        return nullptr;
    }
    entries = info.number_entry;
    return zip;
}

// The sum of the sizes the entries declare; the archive is left at its first entry.
uint64_t DeclaredBytes(unzFile zip) {
    uint64_t total = 0;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        total = info.uncompressed_size > UINT64_MAX - total ? UINT64_MAX : total + info.uncompressed_size;
    }
    unzGoToFirstFile(zip);
    return total;
}

// Files an extraction has written, by their Linux path: an entry that names one of them again would
// overwrite it.
using WrittenTargets = std::set<std::string>;

// An entry is extracted whole or not at all: a partial file is removed and the reason logged. With `written`,
// an entry whose file this extraction has written already is refused and the first one kept.
int ExtractEntry(CInstallHelper& helper, unzFile zip, const std::string& targetFolder, std::string& name,
                 WrittenTargets* written) {
    StoredEntry stored;
    if (int rc = ReadStoredEntry(zip, stored); rc != UNZ_OK) {
        unzCloseCurrentFile(zip);
        return rc;
    }
    if (!stored.nameWhole) {
        unzCloseCurrentFile(zip);
        return Fail(kZipNameTooLong, kTextEntryNameTooLong, stored.name);
    }
    if (int rc = unzOpenCurrentFile(zip); rc != UNZ_OK) {
        unzCloseCurrentFile(zip);
        return Fail(rc, kTextEntryDamaged, stored.name);
    }
    std::string converted;
    bool convertedOk = helper.ConvertCodePage(stored.name, converted, kConvertedNameBuffer) == 0;
    name = WithoutLeadingSeparators(convertedOk ? converted : stored.name);
    if (LeavesTarget(name)) {
        unzCloseCurrentFile(zip);
        return Fail(kZipUnsafeName, kTextEntryOutsideTarget, name);
    }

    std::string path = targetFolder + name;
    for (char& c : path)
        if (c == '/') c = '\\';
    helper.CreateParentFolders(path);
    if (path.back() == '\\') {  // a folder entry
        if (zv::win::IsDirectory(path)) return 0;
        unzCloseCurrentFile(zip);
        return Fail(kZipCannotCreate, kTextEntryCannotCreate, name);
    }
    const std::string target = zv::win::ToLinuxPath(path);
    if (written && written->count(target)) {
        unzCloseCurrentFile(zip);
        return Fail(kZipCannotCreate, kTextEntryCannotCreate, name);
    }
    if (!FitsFreeSpace(path, stored.size)) {
        unzCloseCurrentFile(zip);
        return Fail(kZipNoSpace, kTextNoFreeSpace, name);
    }

    // A read-only target gives way to the entry, whose file has the mark cleared; the target is never changed in place,
    // so another name of it keeps its mark.
    auto out = run_files::NewFile::Create(path, false, 0666, run_files::ReadOnlyTarget::Replace);
    if (!out) {
        unzCloseCurrentFile(zip);
        return Fail(kZipCannotCreate, kTextEntryCannotCreate, name);
    }
    CopyResult copied = CopyEntryData(zip, *out, stored.size);
    if (!out->Close() && copied.code == 0) copied = {kZipShortWrite, kTextEntryWriteFailed};
    // The checksum is compared only when the entry is closed after its last byte.
    int closed = unzCloseCurrentFile(zip);
    if (copied.code == 0 && closed != UNZ_OK) copied = {closed, kTextEntryChecksum};
    if (copied.code != 0) {
        run_files::RemoveFile(path);
        return Fail(copied.code, copied.reason, name);
    }
    if (written) written->insert(target);
    return convertedOk ? 0 : -1;
}

// Extracts every entry of an open archive into the folder; see ExtractZip for the result.
int ExtractAll(CInstallHelper& helper, const std::string& zipPath, const std::string& folder) {
    ZPOS64_T entries = 0;
    int error = 0;
    unzFile zip = OpenArchive(zipPath, entries, error);
    if (!zip) return error;
    if (!FitsFreeSpace(folder, DeclaredBytes(zip))) {
        unzClose(zip);
        return Fail(kZipNoSpace, kTextNoFreeSpace, zipPath);
    }
    // Every entry is tried; the first failure is the package's result.
    int result = 0;
    WrittenTargets written;
    for (ZPOS64_T i = 0; i < entries; ++i) {
        std::string name;
        int rc = ExtractEntry(helper, zip, folder, name, &written);
        if (result == 0) result = rc;
        if (i + 1 < entries) {
            if (int next = unzGoToNextFile(zip); next != UNZ_OK) {
                unzClose(zip);
                return result != 0 ? result : next;
            }
        }
    }
    unzClose(zip);
    return result;
}

}  // namespace

int CInstallHelper::GetCurrentEntryName(ZipHandle zip, std::string& name) {
    StoredEntry entry;
    int rc = ReadStoredEntry(zip, entry);
    if (rc == UNZ_OK && !entry.nameWhole) rc = kZipNameTooLong;
    if (rc != UNZ_OK) {
        unzCloseCurrentFile(zip);
        return rc;
    }
    name = entry.name;
    return rc;
}

int CInstallHelper::ConvertCodePage(const std::string& utf8, std::string& out, size_t size) {
    // Names are shown in the system code page: invalid bytes and characters it lacks become '?'.
    std::string coded = zv::win::Utf8ToCp936(utf8);
    if (coded.size() + 1 > size) return -1;
    out = zv::win::Cp936ToUtf8(coded);
    return 0;
}

int CInstallHelper::ExtractCurrentEntry(ZipHandle zip, const std::string& targetFolder, std::string& name) {
    return ExtractEntry(*this, zip, targetFolder, name, nullptr);
}

int CInstallHelper::ExtractZip(const std::string& sourceFolder, std::string targetFolder, const std::string& zipName) {
    AppendBackslash(targetFolder);
    targetFolder += zipName + "\\";
    const std::string zipPath = sourceFolder + zipName;
    if (zipPath.empty()) return kZipMissingArgument;
    return ExtractAll(*this, zipPath, targetFolder);
}

int CInstallHelper::ExtractZipTo(const std::string& sourceFolder, std::string targetFolder,
                                 const std::string& zipName) {
    AppendBackslash(targetFolder);
    const std::string zipPath = sourceFolder + zipName;
    if (zipPath.empty()) return kZipMissingArgument;
    return ExtractAll(*this, zipPath, targetFolder);
}

int CInstallHelper::ExtractZipEntry(const std::string& zipPath, std::string targetFolder, std::string entryName) {
    AppendBackslash(targetFolder);
    if (zipPath.empty() || targetFolder.empty()) return kZipMissingArgument;
    ZPOS64_T entries = 0;
    int error = 0;
    unzFile zip = OpenArchive(zipPath, entries, error);
    if (!zip) return error;
    bool found = false;
    for (ZPOS64_T i = 0; i < entries; ++i) {
        std::string stored;
        if (GetCurrentEntryName(zip, stored) == UNZ_OK && stored == entryName) {
            found = true;
            break;
        }
        if (i + 1 < entries) {
            if (int rc = unzGoToNextFile(zip); rc != UNZ_OK) {
                unzClose(zip);
                return rc;
            }
        }
    }
    std::string name;
    int result = found ? ExtractCurrentEntry(zip, targetFolder, name) : kZipMissingArgument;
    unzClose(zip);
    return result;
}

int CInstallHelper::ExtractPackages(const std::string& sourceFolder, std::string targetFolder,
                                    const std::vector<std::string>& zips, IExtractProgress* progress, int& position) {
    // Every package is tried; the first failure is the extraction's result, so that no failed package
    // passes for installed.
    int result = 0;
    for (const auto& zip : zips) {
        if (progress) progress->SetStatusText(std::string(IDS_EXTRACTING) + zip);
        int rc = ExtractZip(sourceFolder, targetFolder, zip);
        if (progress) progress->SetPosition(position);
        ++position;
        if (rc != 0) {
            WriteErrorLineIfOpen(std::string(IDS_EXTRACT) + zip + std::string(IDS_FAILED));
            FailedPackageList += zip + " ";
        }
        if (result == 0) result = rc;
    }
    return result;
}
