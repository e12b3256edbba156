/*
 * File operations by path, with Windows results on top of POSIX calls. A path is turned into its
 * Linux form by ToLinuxPath, and a failed operation leaves its code in the thread's last error.
 * Deleting, replacing and writing ask RefusesWrite first, because Linux itself lets a read-only
 * file be unlinked or renamed over, and knows nothing of the files that tests hold.
 */
#include "zv/win/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "file_use.h"
#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/held_folder.h"
#include "zv/win/path.h"

namespace zv::win {
namespace {

using detail::UseOf;

// The free space a test set, plus one; 0 when none is set.
std::atomic<uint64_t>& ForcedFreeBytes() {
    static std::atomic<uint64_t> bytes{0};
    return bytes;
}

bool Fail(uint32_t code) {
    SetLastError(code);
    return false;
}

// Reads errno, so nothing that may change errno can stand between the failed call and this one.
bool FailErrno() { return Fail(ErrorFromErrno(errno)); }

bool IsFileReadOnly(const std::string& linuxPath) {
    struct stat st {};
    // Read-only means that nobody has a write bit: 0444 is, 0644 is not. lstat looks at a link
    // itself, whose mode on Linux is 0777, so a link does not count; neither does a missing path.
    return lstat(linuxPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

// A file that may not be changed: read-only or held by a program.
bool RefusesWrite(const std::string& linuxPath) {
    if (UseOf(linuxPath)) return Fail(kErrorSharingViolation), true;
    if (IsFileReadOnly(linuxPath)) return Fail(kErrorAccessDenied), true;
    return false;
}

// The flags of open(2) for a C stdio mode that writes.
int OpenFlags(const char* mode) {
    const int access = std::strchr(mode, '+') ? O_RDWR : O_WRONLY;
    if (mode[0] == 'w') return access | O_CREAT | O_TRUNC;
    if (mode[0] == 'a') return access | O_CREAT | O_APPEND;
    // What is left is "r+": the file must exist and keeps its bytes.
    return O_RDWR;
}

int CompareNames(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Names that differ only in case, such as "a" and "A", are ordered by their bytes, so that
    // sorting gives one fixed result.
    return a.compare(b);
}

}  // namespace

bool ListedBefore(std::string_view a, std::string_view b) { return CompareNames(a, b) < 0; }

// Only the last star is remembered: at a mismatch it takes one more character and matching resumes
// behind it. For "*.txt" and "a.b.txt" the star takes "a", fails at "t" against "b", and grows to
// "a.b", after which the rest matches.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    auto fold = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            // A '?' stands for a whole UTF-8 character, so a three-byte one is passed in one step.
            n += Utf8SequenceLength(name, n);
        } else if (p < pattern.size() && fold(pattern[p]) == fold(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            starN += Utf8SequenceLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<std::vector<FindData>> FindFiles(std::string_view pattern) {
    size_t cut = pattern.find_last_of("\\/");
    // The separator stays with the folder: "C:\a\*.txt" is cut into "C:\a\" and "*.txt".
    std::string_view folder = cut == std::string_view::npos ? std::string_view(".") : pattern.substr(0, cut + 1);
    std::string_view last = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (last.empty()) return Fail(kErrorFileNotFound), std::nullopt;
    std::string dir = ToLinuxPath(folder);
    DIR* d = opendir(dir.c_str());
    if (!d) return FailErrno(), std::nullopt;
    std::vector<FindData> found;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (!WildcardMatch(last, name)) continue;
        struct stat st {};
        // stat follows links, so a link to a folder is listed as a folder; an entry that cannot be
        // looked up is listed as a file. The entries "." and ".." are listed too when the pattern
        // matches them.
        bool isDir = stat((dir + '/' + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        found.push_back({std::move(name), isDir});
    }
    closedir(d);
    if (found.empty()) return Fail(kErrorFileNotFound), std::nullopt;
    std::sort(found.begin(), found.end(),
              [](const FindData& a, const FindData& b) { return CompareNames(a.name, b.name) < 0; });
    return found;
}

bool PathExists(std::string_view path) {
    struct stat st {};
    return stat(ToLinuxPath(path).c_str(), &st) == 0;
}

bool IsDirectory(std::string_view path) {
    struct stat st {};
    return stat(ToLinuxPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MayWriteIn(std::string_view path, std::string& nearest) {
    std::string level = ToLinuxPath(path);
    struct stat st {};
    // Climbs to the nearest level that stands: when only /a does, /a/b/c becomes /a/b and then /a.
    // The lower bound of 1 keeps the "/" when the last separator is the first character.
    while (stat(level.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR) && level != "/")
        level.resize(std::max<size_t>(level.rfind('/'), 1));
    nearest = ToWindowsPath(level);
    // A new entry needs both write and search permission on the folder. AT_EACCESS asks for the
    // effective user, whose rights count when files are made.
    return S_ISDIR(st.st_mode) && faccessat(AT_FDCWD, level.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool IsReadOnly(std::string_view path) { return IsFileReadOnly(ToLinuxPath(path)); }

bool SetReadOnly(std::string_view path, bool readOnly) {
    std::string p = ToLinuxPath(path);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return FailErrno();
    // Write permission is taken from everyone but given back to the owner only: 0666 becomes 0444
    // and then 0644.
    mode_t mode = readOnly ? (st.st_mode & ~0222) : (st.st_mode | 0200);
    if (chmod(p.c_str(), mode & 07777) != 0) return FailErrno();
    return true;
}

bool CreateDirectory(std::string_view path) {
    if (mkdir(ToLinuxPath(path).c_str(), 0755) != 0) return FailErrno();
    return true;
}

bool RemoveDirectory(std::string_view path) {
    if (rmdir(ToLinuxPath(path).c_str()) != 0) return FailErrno();
    return true;
}

bool DeleteFolderContents(std::string_view path) {
    // A zero byte would cut the path short at another folder.
    if (path.find('\0') != std::string_view::npos) return Fail(kErrorInvalidParameter);
    const HeldFolder folder = HeldFolder::Open(path);
    return folder.IsOpen() && folder.RemoveContents();
}

bool DeleteFile(std::string_view path) {
    std::string p = ToLinuxPath(path);
    struct stat st {};
    // lstat, as unlink removes a link itself and not what it names; a link to a folder can
    // therefore be deleted here.
    if (lstat(p.c_str(), &st) != 0) return FailErrno();
    if (S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
    if (RefusesWrite(p)) return false;
    if (unlink(p.c_str()) != 0) return FailErrno();
    return true;
}

bool CopyFile(std::string_view from, std::string_view to) {
    std::string src = ToLinuxPath(from), dst = ToLinuxPath(to);
    if (RefusesWrite(dst)) return false;
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailErrno();
    struct stat st {};
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(in);
        return Fail(kErrorAccessDenied);
    }
    int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        // close may change errno, so the cause of the failed open is kept first.
        int err = errno;
        close(in);
        return Fail(ErrorFromErrno(err));
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0 || write(out, buf, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    // close can report a write error that no write call showed.
    if (close(out) != 0) ok = false;
    return ok ? true : Fail(kErrorAccessDenied);
}

bool MoveFile(std::string_view from, std::string_view to, bool replaceExisting) {
    std::string src = ToLinuxPath(from), dst = ToLinuxPath(to);
    // Only an exclusive hold keeps a file from being moved; with any other the file moves, and
    // FollowRename carries the hold to the new name.
    if (UseOf(src) == FileUse::Exclusive) return Fail(kErrorSharingViolation);
    struct stat st {};
    if (lstat(dst.c_str(), &st) == 0) {
        if (!replaceExisting) return Fail(kErrorAlreadyExists);
        if (RefusesWrite(dst)) return false;
    }
    if (rename(src.c_str(), dst.c_str()) != 0) return FailErrno();
    detail::FollowRename(src, dst);
    return true;
}

std::FILE* OpenFile(std::string_view path, const char* mode) {
    std::string p = ToLinuxPath(path);
    bool writes = std::strpbrk(mode, "wa+") != nullptr;
    if (!writes) {
        std::FILE* f = std::fopen(p.c_str(), mode);
        if (!f) FailErrno();
        return f;
    }
    if (RefusesWrite(p)) return nullptr;
    // A writer never follows a link at the path: whatever the link names would be written, wherever it is. Nor does
    // it wait at a pipe another user put there (an open for writing blocks until the pipe has a reader): it writes
    // only into a regular file.
    const int fd = open(p.c_str(), OpenFlags(mode) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return FailErrno(), nullptr;
    struct stat st {};
    // The checks look at the opened descriptor, so they hold for the very file that will be
    // written. O_NONBLOCK was wanted for the opening only and is cleared before the stream is
    // handed out.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return Fail(kErrorAccessDenied), nullptr;
    }
    std::FILE* f = fdopen(fd, mode);
    if (!f) {
        // The error is taken before close can change errno. A failed fdopen leaves the descriptor
        // to its caller; after a successful one, fclose closes it.
        FailErrno();
        close(fd);
    }
    return f;
}

std::optional<uint64_t> FreeBytes(std::string_view path) {
    struct statvfs vfs {};
    if (statvfs(ToLinuxPath(path).c_str(), &vfs) != 0) return FailErrno(), std::nullopt;
    // The volume is asked first, so a missing path fails even with a forced value. A forced 0 is
    // stored as 1 and comes back as 0 here.
    if (auto forced = ForcedFreeBytes().load()) return forced - 1;
    return static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
}

void SetFreeBytesForTesting(std::optional<uint64_t> bytes) { ForcedFreeBytes() = bytes ? *bytes + 1 : 0; }

}  // namespace zv::win
