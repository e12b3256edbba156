// Zip packages: whole packages, one archive into a folder, one named entry.
#include <unzip.h>

#include <cstdio>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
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

// A name that is absolute, names a drive or climbs with ".." would be written outside the target.
bool LeavesTarget(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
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

// Creates the folder before every backslash of the path, from the left; failures do not matter here.
void CreateParentFolders(const std::string& path) {
    for (size_t pos = path.find('\\'); pos != std::string::npos; pos = path.find('\\', pos + 1))
        if (pos > 0) zv::win::CreateDirectory(path.substr(0, pos));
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

// Extracts every entry of an open archive into the folder; see ExtractZip for the result.
int ExtractAll(CInstallHelper& helper, const std::string& zipPath, const std::string& folder) {
    ZPOS64_T entries = 0;
    int error = 0;
    unzFile zip = OpenArchive(zipPath, entries, error);
    if (!zip) return error;
    for (ZPOS64_T i = 0; i < entries; ++i) {
        std::string name;
        int result = helper.ExtractCurrentEntry(zip, folder, name);
        if (i + 1 < entries && unzGoToNextFile(zip) != UNZ_OK) {
            unzClose(zip);
            return result;
        }
    }
    unzClose(zip);
    return 0;
}

}  // namespace

int CInstallHelper::GetCurrentEntryName(ZipHandle zip, std::string& name) {
    char buf[kStoredNameBuffer] = {};
    int rc = unzGetCurrentFileInfo64(zip, nullptr, buf, kStoredNameBuffer - 1, nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) {
        unzCloseCurrentFile(zip);
        return rc;
    }
    name = buf;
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
    std::string stored;
    if (int rc = GetCurrentEntryName(zip, stored); rc != UNZ_OK) return rc;
    if (int rc = unzOpenCurrentFile(zip); rc != UNZ_OK) {
        unzCloseCurrentFile(zip);
        return rc;
    }
    std::string converted;
    bool convertedOk = ConvertCodePage(stored, converted, kConvertedNameBuffer) == 0;
    name = convertedOk ? converted : stored;
    if (LeavesTarget(name)) {
        unzCloseCurrentFile(zip);
        WriteErrorLineIfOpen(std::string(kTextEntryOutsideTarget) + name);
        return kZipUnsafeName;
    }

    std::string path = targetFolder + name;
    for (char& c : path)
        if (c == '/') c = '\\';
    CreateParentFolders(path);
    if (path.back() == '\\') return 0;  // a folder entry

    std::FILE* out = zv::win::OpenFile(path, "wb");
    if (!out) {
        if (zv::win::PathExists(path) && zv::win::IsReadOnly(path) && !zv::win::SetReadOnly(path, false)) {
            unzCloseCurrentFile(zip);
            return kZipReadOnlyTarget;
        }
        out = zv::win::OpenFile(path, "wb");
        if (!out) {
            unzCloseCurrentFile(zip);
            return kZipCannotCreate;
        }
    }
    char block[kCopyBlock];
    for (;;) {
        int n = unzReadCurrentFile(zip, block, sizeof block);
        if (n < 0) {
            std::fclose(out);
            unzCloseCurrentFile(zip);
            return kZipReadFailed;
        }
        if (n == 0) {
            bool closed = std::fclose(out) == 0;
            unzCloseCurrentFile(zip);
            if (!closed) return kZipShortWrite;
            return convertedOk ? 0 : -1;
        }
        if (std::fwrite(block, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            std::fclose(out);
            unzCloseCurrentFile(zip);
            return kZipShortWrite;
        }
    }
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
    int result = 0;
    for (const auto& zip : zips) {
        if (progress) progress->SetStatusText(std::string(IDS_EXTRACTING) + zip);
        result = ExtractZip(sourceFolder, targetFolder, zip);
        if (progress) progress->SetPosition(position);
        ++position;
        if (result != 0) WriteErrorLineIfOpen(std::string(IDS_EXTRACT) + zip + std::string(IDS_FAILED));
    }
    return result;
}
