// The helper object, file and folder tests, system folders and the text helpers.
#include <cstdio>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "run_files.h"
#include "text_file.h"
#include "zv/win/lines.h"
#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/file.h"
#include "zv/win/path.h"

namespace {

// Path with "_new" put before the extension of its file name.
std::string TemporaryName(const std::string& path) {
    size_t name = path.find_last_of("\\/");
    name = name == std::string::npos ? 0 : name + 1;
    // A dot counts only behind the last separator: "C:\a.b\run" gives "C:\a.b\run_new",
    // "C:\a\run.bat" gives "C:\a\run_new.bat".
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < name) return path + "_new";
    return path.substr(0, dot) + "_new" + path.substr(dot);
}

}  // namespace

// The object is made on the first call and never deleted, so callers may keep the pointer.
CInstallHelper* CInstallHelper::Instance() {
    static CInstallHelper* instance = nullptr;
    if (!instance) instance = new CInstallHelper();
    return instance;
}

// A folder at the path counts as well; IsDirectoryExist tells the two apart.
int CInstallHelper::IsFileExist(const std::string& path) { return zv::win::FindFiles(path).has_value() ? 1 : 0; }

int CInstallHelper::IsDirectoryExist(const std::string& path) {
    auto found = zv::win::FindFiles(path);
    return found && found->front().directory ? 1 : 0;
}

int CInstallHelper::DeleteOneFile(const std::string& path) { return run_files::RemoveFile(path) ? 1 : 0; }

int CInstallHelper::GetSystemDir(std::string& out) {
    out = "C:\\Windows\\system32";
    return 0;
}

// Asks about the drive root, the first three characters: "D:\" for "D:\app\bin". On failure it
// returns -1 and leaves freeMB as it was.
int CInstallHelper::GetDiskFreeMB(const std::string& path, uint32_t& freeMB) {
    auto bytes = zv::win::FreeBytes(path.substr(0, 3));
    if (!bytes) return -1;
    // The division drops the remainder: 5000000 bytes count as 4 MB.
    freeMB = static_cast<uint32_t>(*bytes / 1048576);
    return 0;
}

void CInstallHelper::ToForwardSlashes(std::string& text) {
    for (char& c : text)
        if (c == '\\') c = '/';
}

// A character is dropped only where it and the last one kept are both c, so a run of any length
// shrinks to one, at the start of the text too.
void CInstallHelper::CollapseRepeats(std::string& text, char c) {
    std::string out;
    for (char t : text)
        if (t != c || out.empty() || out.back() != c) out += t;
    text = std::move(out);
}

void CInstallHelper::RemoveTrailingBackslash(std::string& text) {
    // "C:\" keeps its backslash, because "C:" alone means the current folder of that drive.
    bool driveRoot = text.size() == 3 && text[1] == ':';
    if (!text.empty() && text.back() == '\\' && !driveRoot) text.pop_back();
}

// Gives the bare name of the first match, not its path; without a match, name keeps what the
// caller put there.
void CInstallHelper::FindMatchingDir(const std::string& pattern, std::string& name) {
    std::vector<std::string> names;
    FindFiles(InstallDir + pattern, names);
    if (!names.empty()) name = names.front();
}

void CInstallHelper::FindFileInMatchingDir(const std::string& pattern, const std::string& file, std::string& path) {
    std::vector<std::string> names;
    FindFiles(InstallDir + pattern, names);
    // The file is joined to the folder name as it stands, so it has to bring its own leading
    // separator.
    if (!names.empty()) path = InstallDir + "\\" + names.front() + file;
}

void CInstallHelper::ReplaceTokenInFile(const std::string& path, std::string token, std::string value,
                                        const std::vector<std::string>& filters) {
    // Never replace a file that could not be read by an empty one.
    auto content = ReadWholeFile(path);
    if (!content) {
        WriteErrorLog(std::string(kTextFileUnreadable) + path);
        return;
    }
    // The scripts are in the system code page; so are the texts put into them.
    const std::string codedToken = zv::win::Utf8ToCp936(token), codedValue = zv::win::Utf8ToCp936(value);
    std::vector<std::string> codedFilters;
    for (const auto& f : filters) codedFilters.push_back(zv::win::Utf8ToCp936(f));

    std::string out;
    for (std::string line : zv::win::SplitLines(*content)) {
        // Without filters each line is a candidate; with them, one filter found in the line is
        // enough.
        bool candidate = codedFilters.empty();
        for (const auto& f : codedFilters) candidate = candidate || line.find(f) != std::string::npos;
        if (candidate) {
            // Only the first occurrence in a line is replaced.
            size_t at = line.find(codedToken);
            if (at != std::string::npos) {
                line.replace(at, codedToken.size(), codedValue);
            } else if (!codedFilters.empty()) {
                // A missing token is logged only for lines a filter picked; without filters, lines
                // lacking it are expected.
                WriteErrorLog("文件: " + path + "line: " + zv::win::Cp936ToUtf8(line) + "不存在变量" + token);
            }
        }
        out.append(line).append("\r\n");
    }

    // The new text is written under a temporary name beside the file, and the move then replaces
    // the original.
    const std::string temporary = TemporaryName(path);
    run_files::WriteFile(temporary, out);
    if (!run_files::MoveFile(temporary, path, true))
        WriteErrorLog("移动文件" + temporary + "为" + path +
                      "失败: errorcode: " + std::to_string(zv::win::GetLastError()));
}

bool IsPathWithin(const std::string& path, const std::string& folder) {
    std::string outer = zv::win::ToLinuxPath(folder);
    // The closing slash keeps "C:\app2" from counting as within "C:\app". The folder itself does
    // not count either, as the path must be longer than this prefix.
    if (outer.back() != '/') outer += '/';
    const std::string inner = zv::win::ToLinuxPath(path);
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

bool CInstallHelper::IsInsideInstallDir(const std::string& path) {
    // An unset install folder contains nothing, and the test comes first because IsPathWithin
    // reads the last character of the folder.
    return !InstallDir.empty() && IsPathWithin(path, InstallDir);
}
