/*
 * Works on entries through an open folder descriptor and single names, so that renaming or
 * replacing a level above cannot send a call elsewhere. A name is checked by IsName before it
 * reaches a system call, and links at the name are not followed; the stored path is only text,
 * used to look up held files and to build the paths of children. Code that changes something calls
 * Changing first, where a test can end the process. The last error also steers control:
 * FolderOrNew and GoBelow read it to tell a missing folder from other failures.
 */
#include "zv/win/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "file_use.h"
#include "zv/win/error.h"
#include "zv/win/path.h"

namespace zv::win {
namespace {

constexpr size_t kBlock = 65536;
constexpr size_t kLinkText = 4096;

// The hooks are shared by all threads. Only the string needs the mutex; the other fields are
// atomic and are read without it.
struct Hooks {
    std::mutex mutex;
    std::string failFolder;  // with its trailing '/'
    std::atomic<int> failError{0};
    std::atomic<bool> skipSyncs{false};
    std::atomic<bool> refuseUnnamed{false};
    std::atomic<uint64_t> changes{0};
    std::atomic<uint64_t> exitAt{0};
    std::atomic<int> exitCode{0};
};

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

// Counts a change that is about to be made; a test may end the process before it.
void Changing() {
    Hooks& hooks = TheHooks();
    // fetch_add returns the count before the addition, so the first change has number 1. With
    // exitAt 3, two changes are made and the process ends before the third.
    const uint64_t number = hooks.changes.fetch_add(1) + 1;
    const uint64_t exitAt = hooks.exitAt.load();
    // The system call itself, past every hook a runtime puts on the process's exit: the process ends as a killed one.
    if (exitAt != 0 && number >= exitAt) syscall(SYS_exit_group, hooks.exitCode.load());
}

bool Fail(uint32_t code) {
    SetLastError(code);
    return false;
}

bool FailErrno() { return Fail(ErrorFromErrno(errno)); }

// The errno value a test makes writes into this descriptor fail with, or 0.
int ForcedWriteError(int fd) {
    Hooks& hooks = TheHooks();
    const int error = hooks.failError.load();
    if (error == 0) return 0;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string target(kLinkText, '\0');
    // /proc names the file behind the descriptor, so callers need not pass a path. readlink writes
    // no ending zero, hence the resize to the length it returns.
    const ssize_t n = readlink(link, target.data(), target.size());
    if (n <= 0) return 0;
    target.resize(static_cast<size_t>(n));
    std::lock_guard lock(hooks.mutex);
    return target.compare(0, hooks.failFolder.size(), hooks.failFolder) == 0 ? error : 0;
}

// One part of a path: the system calls below name nothing else.
bool IsName(std::string_view name) {
    // A '/' or ".." could lead a call out of the held folder, and a zero byte would cut the name
    // short in the system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool RefuseName() { return Fail(kErrorInvalidParameter); }

std::string Joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path.append(name);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Moving an object onto itself would otherwise close its descriptor and leave it empty.
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

// Gives up ownership: whoever takes the number must close it.
int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool UniqueFd::Reset() {
    if (fd_ < 0) return true;
    // The descriptor is forgotten even when close fails: Linux has freed the number by then, and
    // closing it again could hit a file opened since. Writers need the result, as close can report
    // a late write error.
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    return closed;
}

HeldFolder HeldFolder::Open(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return Fail(kErrorInvalidParameter), HeldFolder();
    return OpenLinux(ToLinuxPath(path));
}

HeldFolder HeldFolder::OpenLinux(const std::string& linuxPath) {
    std::string path = linuxPath;
    // A trailing separator would make the last level followed.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // O_NOFOLLOW concerns the last level only; links in the levels above it are followed.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) return FailErrno(), HeldFolder();
    return HeldFolder(std::move(fd), std::move(path));
}

std::string HeldFolder::LinuxPathOf(std::string_view name) const { return Joined(path_, name); }

HeldFolder HeldFolder::Duplicate() const {
    // Opening "." gives a description with a listing position of its own, which dup would share,
    // and works even when the folder has been renamed since.
    UniqueFd fd(openat(Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) return FailErrno(), HeldFolder();
    return HeldFolder(std::move(fd), path_);
}

FileIdentity HeldFolder::Identity() const { return IdentityOfDescriptor(Descriptor()); }

FileIdentity HeldFolder::IdentityOf(std::string_view name) const {
    if (!IsName(name)) return {EntryKind::Other};
    return IdentityAt(Descriptor(), std::string(name).c_str(), AT_SYMLINK_NOFOLLOW);
}

uint32_t HeldFolder::ModeOf(std::string_view name) const {
    struct stat st {};
    if (!IsName(name) || fstatat(Descriptor(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    return st.st_mode & 07777;
}

// ModeOf gives 0 for a name that is missing or refused, so such a name counts as read-only here.
// OpenForWriting asks for the kind first for that reason; otherwise it could not create a file.
bool HeldFolder::IsReadOnly(std::string_view name) const { return (ModeOf(name) & 0222) == 0; }

std::optional<uint32_t> HeldFolder::OwnerOf(std::string_view name) const {
    struct stat st {};
    if (!IsName(name) || fstatat(Descriptor(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st.st_uid;
}

bool HeldFolder::InUse(std::string_view name) const { return IsName(name) && detail::UseOf(LinuxPathOf(name)); }

HeldFolder HeldFolder::Folder(std::string_view name) const {
    if (!IsName(name)) return RefuseName(), HeldFolder();
    UniqueFd fd(openat(Descriptor(), std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) {
        // Only a missing entry gives kErrorPathNotFound, which FolderOrNew and GoBelow take as the
        // sign that a folder may be made. A link, a plain file or a folder that may not be opened
        // gives kErrorDirectory.
        SetLastError(errno == ENOENT ? kErrorPathNotFound : kErrorDirectory);
        return HeldFolder();
    }
    return HeldFolder(std::move(fd), LinuxPathOf(name));
}

HeldFolder HeldFolder::FolderOrNew(std::string_view name, uint32_t mode, bool* made) const {
    if (made) *made = false;
    HeldFolder child = Folder(name);
    if (child.IsOpen() || GetLastError() != kErrorPathNotFound) return child;
    // Another process may make the folder between the look above and this call. That is no
    // failure, but `made` then stays false.
    if (MakeFolder(name, mode)) {
        if (made) *made = true;
    } else if (GetLastError() != kErrorAlreadyExists) {
        return HeldFolder();
    }
    // Opened by the same rules as before, so a link or file that took the name meanwhile is
    // refused.
    return Folder(name);
}

bool HeldFolder::MakeFolder(std::string_view name, uint32_t mode) const {
    if (!IsName(name)) return RefuseName();
    Changing();
    // The process's umask still takes bits away from `mode`.
    return mkdirat(Descriptor(), std::string(name).c_str(), mode) == 0 || FailErrno();
}

UniqueFd HeldFolder::CreateFile(std::string_view name, uint32_t mode) const {
    if (!IsName(name)) return RefuseName(), UniqueFd();
    Changing();
    // With O_EXCL a name that stands is refused, even when it is a link that leads nowhere; an
    // existing file is not opened or cut.
    UniqueFd fd(
        openat(Descriptor(), std::string(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.IsOpen()) FailErrno();
    return fd;
}

UniqueFd HeldFolder::CreateUnnamed(uint32_t mode) const {
    if (TheHooks().refuseUnnamed.load()) return Fail(kErrorNotSupported), UniqueFd();
    Changing();
    // The file has no name until Name gives it one, and vanishes if it is closed before that.
    // O_EXCL is left out because it would forbid naming it later.
    UniqueFd fd(openat(Descriptor(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode));
    if (fd.IsOpen()) return fd;
    // A kernel or volume without unnamed files refuses them with one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR) return Fail(kErrorNotSupported), UniqueFd();
    return FailErrno(), UniqueFd();
}

bool HeldFolder::Name(int fd, std::string_view name) const {
    if (!IsName(name)) return RefuseName();
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    Changing();
    // The /proc entry is a link to the open file; AT_SYMLINK_FOLLOW makes linkat name that file
    // and not the entry. A name that stands is not replaced: the call fails with EEXIST, thus
    // kErrorAlreadyExists.
    return linkat(AT_FDCWD, self, Descriptor(), std::string(name).c_str(), AT_SYMLINK_FOLLOW) == 0 || FailErrno();
}

UniqueFd HeldFolder::OpenPlain(std::string_view name, int flags, uint32_t mode) const {
    if (!IsName(name)) return RefuseName(), UniqueFd();
    // O_NONBLOCK keeps the open from waiting at a pipe that has no partner. The type is then
    // checked on the descriptor and not on the name, so the entry cannot be exchanged between
    // check and use.
    UniqueFd fd(openat(Descriptor(), std::string(name).c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd.IsOpen()) return FailErrno(), UniqueFd();
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(kErrorAccessDenied), UniqueFd();
    return fd;
}

UniqueFd HeldFolder::OpenForReading(std::string_view name) const { return OpenPlain(name, O_RDONLY); }

std::optional<std::string> HeldFolder::ReadBytes(std::string_view name, size_t limit) const {
    const UniqueFd fd = OpenForReading(name);
    if (!fd.IsOpen()) return std::nullopt;
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = read(fd.Get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        // The limit is inclusive, and a longer file gives nothing rather than a cut text: with
        // limit 10, ten bytes are returned and eleven are refused. Counting while reading also
        // catches a file that grows meanwhile.
        if (n < 0 || bytes.size() + static_cast<size_t>(n) > limit) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(block, static_cast<size_t>(n));
    }
}

UniqueFd HeldFolder::OpenForAppending(std::string_view name) const { return OpenPlain(name, O_WRONLY | O_APPEND); }

UniqueFd HeldFolder::OpenForWriting(std::string_view name, bool truncate, uint32_t mode) const {
    if (InUse(name)) return Fail(kErrorSharingViolation), UniqueFd();
    if (IdentityOf(name).kind == EntryKind::File && IsReadOnly(name)) return Fail(kErrorAccessDenied), UniqueFd();
    Changing();
    // Without `truncate` the existing bytes stay and each write goes to the end.
    return OpenPlain(name, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_APPEND), mode);
}

bool HeldFolder::Remove(std::string_view name) const {
    if (!IsName(name)) return RefuseName();
    if (detail::UseOf(LinuxPathOf(name))) return Fail(kErrorSharingViolation);
    // Write bits are not asked, so a read-only file is removed too, unlike in DeleteFile. A folder
    // is refused here and left to RemoveFolder.
    if (IdentityOf(name).kind == EntryKind::Folder) return Fail(kErrorAccessDenied);
    Changing();
    return unlinkat(Descriptor(), std::string(name).c_str(), 0) == 0 || FailErrno();
}

bool HeldFolder::RemoveFolder(std::string_view name) const {
    if (!IsName(name)) return RefuseName();
    Changing();
    return unlinkat(Descriptor(), std::string(name).c_str(), AT_REMOVEDIR) == 0 || FailErrno();
}

bool HeldFolder::RemoveContents() const {
    const auto names = Names();
    if (!names) return false;
    bool ok = true;
    for (const auto& name : *names) {
        // The kind is that of the entry itself, so a link to a folder is removed as a link and
        // what it names stays untouched.
        if (IdentityOf(name).kind != EntryKind::Folder) {
            // Remove stands left of `ok`, so it still runs after an earlier failure and as much as
            // possible is removed.
            ok = Remove(name) && ok;
            continue;
        }
        const HeldFolder child = Folder(name);
        // Depth first, as only an empty folder can be removed. When something in the child stays,
        // RemoveFolder is not tried.
        ok = child.IsOpen() && child.RemoveContents() && RemoveFolder(name) && ok;
    }
    // Entries removed after a failure, or failing for other causes, leave no single meaningful
    // code, so one code stands for them all.
    if (!ok) SetLastError(kErrorAccessDenied);
    return ok;
}

bool HeldFolder::Rename(std::string_view name, const HeldFolder& to, std::string_view toName, bool replace) const {
    if (!IsName(name) || !IsName(toName)) return RefuseName();
    const std::string from = LinuxPathOf(name), target = to.LinuxPathOf(toName);
    if (detail::UseOf(from) == FileUse::Exclusive) return Fail(kErrorSharingViolation);
    // renameat would replace a held or read-only target without asking, so both are checked here.
    // Without `replace`, RENAME_NOREPLACE lets the kernel refuse an existing target in the same
    // step as the rename.
    if (replace) {
        struct stat st {};
        if (fstatat(to.Descriptor(), std::string(toName).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (detail::UseOf(target)) return Fail(kErrorSharingViolation);
            if (!S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0) return Fail(kErrorAccessDenied);
        }
    }
    Changing();
    const std::string source(name), destination(toName);
    const int moved =
        replace ? renameat(Descriptor(), source.c_str(), to.Descriptor(), destination.c_str())
                : renameat2(Descriptor(), source.c_str(), to.Descriptor(), destination.c_str(), RENAME_NOREPLACE);
    if (moved != 0) return FailErrno();
    // Only after the rename has succeeded; a failed one must leave the hold at the old name.
    detail::FollowRename(from, target);
    return true;
}

std::optional<std::string> HeldFolder::LinkText(std::string_view name) const {
    if (!IsName(name)) return RefuseName(), std::nullopt;
    std::string text(kLinkText, '\0');
    const ssize_t n = readlinkat(Descriptor(), std::string(name).c_str(), text.data(), text.size());
    if (n < 0) return FailErrno(), std::nullopt;
    // readlinkat cuts a long text without an error, so a full buffer may hold a cut one and is
    // refused. The longest text returned has 4095 bytes.
    if (static_cast<size_t>(n) == text.size()) return Fail(kErrorInvalidParameter), std::nullopt;
    text.resize(static_cast<size_t>(n));
    return text;
}

bool HeldFolder::MakeLinkLike(std::string_view name, const HeldFolder& from, std::string_view fromName) const {
    if (!IsName(name)) return RefuseName();
    const auto text = from.LinkText(fromName);
    struct stat st {};
    if (!text) return false;
    if (fstatat(from.Descriptor(), std::string(fromName).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno();
    const std::string link(name);
    Changing();
    if (symlinkat(text->c_str(), Descriptor(), link.c_str()) != 0) return FailErrno();
    Changing();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Owner and times are set on the new link itself; following it would change the file it names.
    // There is no step for the mode, as Linux links have none of their own to set.
    if (fchownat(Descriptor(), link.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) == 0 &&
        utimensat(Descriptor(), link.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Kept because removing the half-made link below may change errno.
    const int error = errno;
    Changing();
    // A link that cannot go again stands half made: the failure to remove it is the one to report.
    if (unlinkat(Descriptor(), link.c_str(), 0) != 0) return FailErrno();
    return Fail(ErrorFromErrno(error));
}

bool HeldFolder::SetReadOnly(std::string_view name, bool readOnly) const {
    // The mode is read and changed through one descriptor, so both concern the same file, and
    // links and anything but plain files are refused. The process needs read permission on the
    // file.
    const UniqueFd fd = OpenForReading(name);
    struct stat st {};
    if (!fd.IsOpen() || fstat(fd.Get(), &st) != 0) return false;
    Changing();
    const mode_t mode = readOnly ? (st.st_mode & ~0222) : (st.st_mode | 0200);
    return fchmod(fd.Get(), mode & 07777) == 0 || FailErrno();
}

std::optional<std::vector<std::string>> HeldFolder::Names() const {
    // A description of its own: reading the listing moves no other descriptor of the folder.
    const int fd = openat(Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        FailErrno();
        // Only a failed fdopendir leaves the descriptor to be closed here; otherwise closedir
        // closes it.
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;  // the end of the listing and a failure to read it differ only here
        const dirent* e = readdir(d);
        if (!e) break;
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    closedir(d);
    if (error != 0) return Fail(ErrorFromErrno(error)), std::nullopt;
    return names;
}

bool HeldFolder::Sync() const {
    if (TheHooks().skipSyncs.load()) return true;
    // Syncing a folder secures its entries, such as new or renamed names; the bytes of a file need
    // SyncFile.
    return fsync(Descriptor()) == 0 || FailErrno();
}

std::optional<HeldPath> GoBelow(const HeldFolder& base, std::string_view relative,
                                const std::function<bool(std::string_view level)>& mayMake) {
    // For "a/b/c", `last` is 3 and `name` is "c". The loop opens "a" and then "b", and the result
    // is the held folder "b" with the name "c", which need not exist.
    const size_t last = relative.rfind('/');
    const std::string_view name = last == std::string_view::npos ? relative : relative.substr(last + 1);
    if (!IsName(name)) return RefuseName(), std::nullopt;
    HeldFolder folder = base.Duplicate();
    size_t at = 0;
    while (folder.IsOpen() && last != std::string_view::npos && at <= last) {
        const size_t end = relative.find('/', at);
        const std::string_view part = relative.substr(at, end - at);
        HeldFolder child = folder.Folder(part);
        // `mayMake` is asked with the path so far, "a" and then "a/b", and only about a folder
        // that is missing. Without the function nothing is made.
        if (!child.IsOpen() && GetLastError() == kErrorPathNotFound && mayMake && mayMake(relative.substr(0, end)))
            child = folder.FolderOrNew(part, 0755);
        // A level that could not be opened makes `folder` empty, which ends the loop. An empty
        // part, as in "a//c", ends it too, since Folder refuses the name.
        folder = std::move(child);
        at = end + 1;
    }
    if (!folder.IsOpen()) return std::nullopt;
    return HeldPath{std::move(folder), std::string(name)};
}

// With AT_EMPTY_PATH the empty name stands for the descriptor itself.
FileIdentity IdentityOfDescriptor(int fd) { return IdentityAt(fd, "", AT_EMPTY_PATH); }

bool WriteAll(int fd, const void* data, size_t size) {
    if (const int error = ForcedWriteError(fd); error != 0) return Fail(ErrorFromErrno(error));
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        // Counted for each write call, so a test can also end the process between the pieces of a
        // long write.
        Changing();
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing is reported as a full disk; trying again could loop forever.
        if (n <= 0) return n < 0 ? FailErrno() : Fail(kErrorDiskFull);
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies from the current position of `from` to its end. A failure leaves the bytes already
// written in `to`, for the caller to deal with.
bool CopyBytes(int from, int to) {
    std::string block(kBlock, '\0');
    for (;;) {
        const ssize_t n = read(from, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailErrno();
        if (n == 0) return true;
        if (!WriteAll(to, block.data(), static_cast<size_t>(n))) return false;
    }
}

bool SyncFile(int fd) {
    if (TheHooks().skipSyncs.load()) return true;
    // fdatasync secures the bytes and the size needed to read them, but not necessarily the times.
    return fdatasync(fd) == 0 || FailErrno();
}

std::optional<Attributes> AttributesOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return FailErrno(), std::nullopt;
    // Nanoseconds since 1970 in a signed 64-bit number reach to the year 2262.
    auto nanoseconds = [](const struct timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; };
    return Attributes{st.st_uid, st.st_gid, st.st_mode & 07777u, nanoseconds(st.st_atim), nanoseconds(st.st_mtim)};
}

bool SetAttributes(int fd, const Attributes& attributes) {
    struct stat was {};
    if (fstat(fd, &was) != 0) return FailErrno();
    Changing();
    // The owner first: giving a file away clears its set-user and set-group bits. A process that may not give an owner
    // or a group (one that is not root) leaves the file its own, and then never gives it those bits.
    mode_t mode = attributes.mode & 07777;
    if (attributes.owner != was.st_uid || attributes.group != was.st_gid) {
        if (fchown(fd, attributes.owner, attributes.group) != 0) {
            if (errno != EPERM) return FailErrno();
            // Owner and group together were refused, so the group is tried alone: a user may give
            // a file to a group it belongs to. The -1 leaves the owner as it is.
            const bool grouped =
                attributes.group == was.st_gid || fchown(fd, static_cast<uid_t>(-1), attributes.group) == 0;
            if (!grouped && errno != EPERM) return FailErrno();
            // With another owner or group than intended, these bits would make a program run with
            // the rights of the wrong one.
            if (attributes.owner != was.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
            if (!grouped) mode &= ~static_cast<mode_t>(S_ISGID);
        }
    }
    auto timespecOf = [](int64_t nanoseconds) {
        // Division rounds towards zero, but tv_nsec must lie between 0 and 999999999. For -1,
        // seconds become 0 - 1 = -1 and the rest is 999999999.
        const int64_t seconds = nanoseconds / 1000000000 - (nanoseconds % 1000000000 < 0 ? 1 : 0);
        return timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds - seconds * 1000000000)};
    };
    const struct timespec times[2] = {timespecOf(attributes.accessTime), timespecOf(attributes.writeTime)};
    return (fchmod(fd, mode) == 0 && futimens(fd, times) == 0) || FailErrno();
}

// Belongs after the last write to `to`, as a later one would move the write time again.
bool CopyAttributes(int from, int to) {
    const auto attributes = AttributesOf(from);
    return attributes && SetAttributes(to, *attributes);
}

bool SetMode(int fd, uint32_t mode) {
    Changing();
    // fchmod is not cut by the umask, unlike a mode given when a file is made.
    return fchmod(fd, mode & 07777) == 0 || FailErrno();
}

void FailWritesForTesting(std::string linuxFolder, int error) {
    Hooks& hooks = TheHooks();
    std::lock_guard lock(hooks.mutex);
    // The separator keeps "/tmp/a" from matching "/tmp/ab"; an empty folder becomes "/" and
    // matches every absolute path. An `error` of 0 ends the failures.
    if (linuxFolder.empty() || linuxFolder.back() != '/') linuxFolder += '/';
    hooks.failFolder = std::move(linuxFolder);
    hooks.failError = error;
}

void SkipSyncsForTesting(bool skip) { TheHooks().skipSyncs = skip; }

void ExitAtChangeForTesting(uint64_t change, int exitCode) {
    // `change` counts from the start of the process: after 40 changes, 42 lets one more through.
    // The code is stored first, so that a thread that sees the new limit also finds its exit code.
    TheHooks().exitCode = exitCode;
    TheHooks().exitAt = change;
}

uint64_t ChangesForTesting() { return TheHooks().changes.load(); }

void RefuseUnnamedFilesForTesting(bool refuse) { TheHooks().refuseUnnamed = refuse; }

}  // namespace zv::win
