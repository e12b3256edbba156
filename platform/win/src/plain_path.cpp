#include "zv/win/plain_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "zv/win/error.h"
#include "zv/win/path.h"

namespace zv::win {
namespace {

constexpr size_t kReadBlock = 65536;

// The Linux path without a trailing separator; empty for a path that holds a zero byte, which no call could name.
std::string LinuxKey(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return {};
    std::string key = ToLinuxPath(path);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

EntryKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

bool Fail(uint32_t code) {
    SetLastError(code);
    return false;
}

// A descriptor of a plain file opened for reading, with its status; -1 for anything else.
int OpenPlain(const std::string& linuxPath, struct stat& st) {
    const int fd = open(linuxPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(ErrorFromErrno(errno)), -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(kErrorAccessDenied), -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Walks the folders between `folder` and the last part of `path`, with their Linux paths, until `level` says no.
template <typename Level>
bool EachLevel(std::string_view folder, std::string_view path, Level level) {
    const std::string top = LinuxKey(folder), key = LinuxKey(path);
    if (top.empty() || key.size() <= top.size() + 1 || key.compare(0, top.size(), top) != 0 ||
        (key[top.size()] != '/' && top != "/"))
        return false;
    for (size_t cut = key.find('/', top.size() + 1); cut != std::string::npos; cut = key.find('/', cut + 1))
        if (!level(key.substr(0, cut))) return false;
    return true;
}

bool IsPlainFolder(const std::string& linuxPath) {
    struct stat st {};
    return lstat(linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A level on the way that is a folder, or the first that is missing.
bool IsPlainLevel(const std::string& linuxPath, bool& missing) {
    struct stat st {};
    if (lstat(linuxPath.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    missing = errno == ENOENT;
    return missing;
}

}  // namespace

FileIdentity IdentityOf(std::string_view path) {
    const std::string key = LinuxKey(path);
    if (key.empty()) return {EntryKind::Other};
    struct stat st {};
    if (lstat(key.c_str(), &st) != 0) return {errno == ENOENT || errno == ENOTDIR ? EntryKind::None : EntryKind::Other};
    FileIdentity identity{KindOf(st.st_mode), static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (identity.kind != EntryKind::Folder) {
        identity.size = static_cast<uint64_t>(st.st_size);
        identity.writeTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return identity;
}

std::string IdentityText(const FileIdentity& identity) {
    return static_cast<char>(identity.kind) + std::to_string(identity.volume) + '.' + std::to_string(identity.index) +
           '.' + std::to_string(identity.size) + '.' + std::to_string(identity.writeTime);
}

std::optional<FileIdentity> ParseIdentity(std::string_view text) {
    if (text.empty()) return std::nullopt;
    FileIdentity identity{static_cast<EntryKind>(text[0])};
    switch (identity.kind) {
        case EntryKind::None:
        case EntryKind::File:
        case EntryKind::Folder:
        case EntryKind::Link:
        case EntryKind::Other:
            break;
        default:
            return std::nullopt;
    }
    const char* at = text.data() + 1;
    const char* end = text.data() + text.size();
    auto field = [&](auto& value, bool last) {
        auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || (last ? next != end : next == end || *next != '.')) return false;
        at = last ? next : next + 1;
        return true;
    };
    if (!field(identity.volume, false) || !field(identity.index, false) || !field(identity.size, false) ||
        !field(identity.writeTime, true))
        return std::nullopt;
    return identity;
}

bool IsPlainBelow(std::string_view folder, std::string_view path) {
    bool missing = false;
    return EachLevel(folder, path, [&](const std::string& level) { return missing || IsPlainLevel(level, missing); });
}

bool CreateFolderLevels(std::string_view folder, std::string_view path) {
    return EachLevel(folder, path, [](const std::string& level) {
        if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return Fail(ErrorFromErrno(errno));
        return IsPlainFolder(level);
    });
}

std::optional<std::string> ReadPlainFile(std::string_view path, size_t maxBytes) {
    const std::string key = LinuxKey(path);
    struct stat st {};
    const int fd = key.empty() ? -1 : OpenPlain(key, st);
    if (fd < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    std::string data;
    std::string block(kReadBlock, '\0');
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || data.size() + static_cast<size_t>(n) > maxBytes) {
            ok = n == 0;
            break;
        }
        data.append(block, 0, static_cast<size_t>(n));
    }
    close(fd);
    if (!ok) return std::nullopt;
    return data;
}

bool CopyFileToNew(std::string_view from, std::string_view to) {
    const std::string source = LinuxKey(from), target = LinuxKey(to);
    if (source.empty() || target.empty()) return Fail(kErrorInvalidParameter);
    struct stat st {};
    const int in = OpenPlain(source, st);
    if (in < 0) return false;
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        close(in);
        return Fail(ErrorFromErrno(error));
    }
    std::string block(kReadBlock, '\0');
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out, block.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    if (close(out) != 0) ok = false;
    if (!ok) unlink(target.c_str());
    return ok ? true : Fail(kErrorAccessDenied);
}

}  // namespace zv::win
