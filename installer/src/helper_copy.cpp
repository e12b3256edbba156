// Recursive copy with the ".old" retry, and the small file-system operations.
#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "run_files.h"
#include "zv/win/error.h"
#include "zv/win/file.h"

namespace {

// A file that was not copied: logged and listed, while the log is open.
void NotCopied(const std::string& name) {
    if (!InstallLog.IsOpen()) return;
    WriteErrorLineIfOpen("复制" + name + "失败");
    FailedCopyList += name + " ";
}

// The copy of a folder stops before `entries[first]`: every file from there on, below its folders too, is not copied.
void NotCopied(const std::string& source, const std::vector<run_files::Listed>& entries, size_t first) {
    for (size_t i = first; i < entries.size(); ++i) {
        if (!entries[i].folder) {
            NotCopied(entries[i].name);
            continue;
        }
        const std::string folder = source + "\\" + entries[i].name;
        if (const auto below = run_files::List(folder)) NotCopied(folder, *below, 0);
    }
}

// DeleteFilesByPattern below `folder`, whose path in the folder the deletion began in is `relative`.
bool DeleteMatching(const std::string& folder, const std::string& relative, const std::string& pattern,
                    const std::function<bool(const std::string&)>& spared) {
    auto entries = zv::win::FindFiles(folder + "\\*");
    if (!entries) return false;
    for (const auto& entry : *entries) {
        if (entry.name == "." || entry.name == "..") continue;
        const std::string path = folder + "\\" + entry.name;
        const std::string inside = relative.empty() ? entry.name : relative + "\\" + entry.name;
        if (spared && spared(inside)) continue;
        if (entry.directory)
            DeleteMatching(path, inside, pattern, spared);
        else if (EndsWith(entry.name.c_str(), pattern.c_str()))  // "a.dll.old", never "x.old.txt"
            run_files::RemoveFile(path);
    }
    return true;
}

}  // namespace

bool CInstallHelper::CopyTree(std::string source, std::string target) {
    auto entries = run_files::List(source);
    if (!entries) return false;
    for (size_t i = 0; i < entries->size(); ++i) {
        const auto& entry = (*entries)[i];
        const std::string from = source + "\\" + entry.name, to = target + "\\" + entry.name;
        if (!entry.folder) {
            // A read-only target gives way to the copy, which has the mark cleared; the target is never changed in
            // place, so another name of it keeps its mark.
            constexpr auto kReplace = run_files::ReadOnlyTarget::Replace;
            if (run_files::CopyFile(from, to, kReplace)) continue;
            // A target in use cannot be overwritten but can be moved aside.
            const std::string backup = to + ".old";
            run_files::MoveFile(to, backup, false);
            const bool copiedAgain = run_files::CopyFile(from, to, kReplace);
            if (copiedAgain)
                run_files::RemoveFile(backup);  // still in use: the next run's clean-up removes it
            else
                NotCopied(entry.name);
            continue;
        }
        if (!run_files::MakeFolder(to) && zv::win::GetLastError() != zv::win::kErrorAlreadyExists) {
            NotCopied(source, *entries, i);
            return false;
        }
        if (!CopyTree(from, to)) {
            NotCopied(source, *entries, i + 1);
            break;
        }
    }
    return true;
}

bool CInstallHelper::DeleteFilesByPattern(std::string folder, std::string pattern,
                                          const std::function<bool(const std::string&)>& spared) {
    return DeleteMatching(folder, std::string(), pattern, spared);
}

bool CInstallHelper::RemoveDirectoryTree(const std::string& path) {
    run_files::RemoveTree(path);
    return true;
}

int CInstallHelper::FindFiles(const std::string& pattern, std::vector<std::string>& names) {
    if (auto found = zv::win::FindFiles(pattern))
        for (const auto& f : *found) names.push_back(f.name);
    return 0;
}

int CInstallHelper::CreateDirectories(std::string path) {
    if (IsDirectoryExist(path)) return 0;
    return run_files::MakeFolder(path) ? 1 : 0;
}

void CInstallHelper::CreateParentFolders(const std::string& path) {
    for (size_t pos = path.find_first_of("\\/"); pos != std::string::npos; pos = path.find_first_of("\\/", pos + 1))
        if (const std::string level = path.substr(0, pos); pos > 0 && !zv::win::IsDirectory(level))
            run_files::MakeFolder(level);
}
