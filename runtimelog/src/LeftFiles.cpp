#include "LeftFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>

#include "LockDescriptors.h"
#include "ShmArchiver.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

namespace {

constexpr std::string_view kAside = ".rolling";
// The names looked at one by one where the folder cannot be listed.
constexpr int kNamesLookedAt = 20;
// How a line of the log begins: its time to the millisecond, three more digits or none, then the thread's number
// between bars.
constexpr std::string_view kTimeForm = "0000-00-00 00:00:00.000";
constexpr std::size_t kLineHeadBytes = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Counts the digits at `at` on, up to `most`.
std::size_t DigitsAt(std::string_view text, std::size_t at, std::size_t most) {
    std::size_t n = 0;
    while (n < most && at + n < text.size() && IsDigit(text[at + n])) {
        ++n;
    }
    return n;
}

// True when `head` begins as the log's lines do.
bool BeginsAsALine(std::string_view head) {
    if (head.size() < kTimeForm.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kTimeForm.size(); ++i) {
        if (kTimeForm[i] == '0' ? !IsDigit(head[i]) : head[i] != kTimeForm[i]) {
            return false;
        }
    }
    std::size_t at = kTimeForm.size();
    const std::size_t microseconds = DigitsAt(head, at, 3);
    if (microseconds != 0 && microseconds != 3) {
        return false;
    }
    at += microseconds;
    if (at >= head.size() || head[at] != '|') {
        return false;
    }
    const std::size_t thread = DigitsAt(head, at + 1, 10);
    at += 1 + thread;
    return thread != 0 && at < head.size() && head[at] == '|';
}

// True when the open file begins as the log's lines do, read as the log writes it (scrambled in shared mode).
bool BeginsAsTheLog(int fd) {
    char head[kLineHeadBytes];
    const ssize_t n = ::pread(fd, head, sizeof(head), 0);
    if (n <= 0) {
        return false;
    }
    if (!IsUPEnvironment()) {
        ScrambleBytes(head, static_cast<int>(n));
    }
    return BeginsAsALine(std::string_view(head, static_cast<std::size_t>(n)));
}

// The number of the name beside the log that `name` is, where `base` is the log's own name.
std::optional<int> AsideNumber(std::string_view name, std::string_view base) {
    if (name.substr(0, base.size()) != base || name.substr(base.size(), kAside.size()) != kAside) {
        return std::nullopt;
    }
    name.remove_prefix(base.size() + kAside.size());
    if (name.empty()) {
        return 0;
    }
    // ".1" and on, written as AsideName writes them: no leading zero.
    int n = 0;
    if (name[0] != '.' || name.size() < 2 || name[1] == '0') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    return error == std::errc() && end == name.data() + name.size() ? std::optional<int>(n) : std::nullopt;
}

enum class Found {
    None,  // nothing a roll-over left: no name, another user's file, an empty one, a link, a folder, other content
    Held,  // a roll-over's file whose lock another process holds
    File,  // a roll-over's file, open and locked
};

// What stands at `name` (see LeftFiles).
Found FindLeftFile(const std::string& name, const std::optional<FileIdentity>& skip, LeftFile& file) {
    struct stat before {};
    if (::lstat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_uid != ::geteuid() ||
        before.st_size == 0) {
        return Found::None;
    }
    const int fd = OpenLockDescriptor(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return Found::None;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 || status.st_uid != ::geteuid() ||
        status.st_size == 0 || IdentityOfStatus(status) == skip || !BeginsAsTheLog(fd)) {
        CloseLockDescriptor(fd);
        return Found::None;
    }
    // A file system without such locks grants it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        CloseLockDescriptor(fd);
        return Found::Held;
    }
    file = LeftFile{name, status.st_mtim, IdentityOfStatus(status), fd};
    return Found::File;
}

}  // namespace

std::string AsideName(const std::string& path, int n) {
    return path + std::string(kAside) + (n == 0 ? std::string() : "." + std::to_string(n));
}

std::vector<int> AsideNamesTaken(const std::string& path) {
    const std::filesystem::path log(path);
    const std::string base = log.filename().string();
    const std::string folder = log.has_parent_path() ? log.parent_path().string() : std::string(".");
    std::vector<int> taken;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (const std::optional<int> n = AsideNumber(entry->d_name, base)) {
                taken.push_back(*n);
            }
        }
        ::closedir(listing);
    } else {
        for (int n = 0; n < kNamesLookedAt; ++n) {
            struct stat status {};
            if (::lstat(AsideName(path, n).c_str(), &status) == 0) {
                taken.push_back(n);
            }
        }
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

bool WrittenBefore(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

LeftFiles::LeftFiles(const std::string& path, std::optional<FileIdentity> skip) {
    for (const int n : AsideNamesTaken(path)) {
        LeftFile file;
        const std::string name = AsideName(path, n);
        const Found found = FindLeftFile(name, skip, file);
        if (found == Found::Held && m_firstHeld.empty()) {
            m_firstHeld = name;
        }
        if (found == Found::File) {
            m_files.push_back(std::move(file));
        }
    }
    std::stable_sort(m_files.begin(), m_files.end(),
                     [](const LeftFile& a, const LeftFile& b) { return WrittenBefore(a.modified, b.modified); });
}

LeftFiles::~LeftFiles() {
    for (const LeftFile& file : m_files) {
        CloseLockDescriptor(file.fd);
    }
}

}  // namespace PF::Utils::LOG
