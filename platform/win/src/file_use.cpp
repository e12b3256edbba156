/*
 * A process-wide table of the files that tests hold as in use, which file operations ask before
 * they change a file. One mutex guards it. Files are told apart by the text of their Linux path
 * alone, so a held file reached through a link is not found.
 */
#include "file_use.h"

#include <map>
#include <mutex>

#include "zv/win/path.h"

namespace zv::win {
namespace {

// Function-local so that static initialisers may use files.
struct Held {
    std::mutex mutex;
    std::map<std::string, FileUse> files;
};

Held& HeldFiles() {
    static Held held;
    return held;
}

}  // namespace

namespace detail {

std::optional<FileUse> UseOf(const std::string& linuxPath) {
    std::lock_guard lock(HeldFiles().mutex);
    auto it = HeldFiles().files.find(linuxPath);
    if (it == HeldFiles().files.end()) return std::nullopt;
    return it->second;
}

void FollowRename(const std::string& from, const std::string& to) {
    std::lock_guard lock(HeldFiles().mutex);
    auto it = HeldFiles().files.find(from);
    if (it == HeldFiles().files.end()) return;
    // Copied before erase, which makes the iterator invalid. A hold already recorded for the
    // target is overwritten.
    const FileUse use = it->second;
    HeldFiles().files.erase(it);
    HeldFiles().files[to] = use;
}

}  // namespace detail

void HoldFileForTesting(std::string_view path, FileUse use) {
    std::lock_guard lock(HeldFiles().mutex);
    HeldFiles().files[ToLinuxPath(path)] = use;
}

void ReleaseFileForTesting(std::string_view path) {
    std::lock_guard lock(HeldFiles().mutex);
    HeldFiles().files.erase(ToLinuxPath(path));
}

void ReleaseAllFilesForTesting() {
    std::lock_guard lock(HeldFiles().mutex);
    HeldFiles().files.clear();
}

}  // namespace zv::win
