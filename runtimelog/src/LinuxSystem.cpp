/*
 * Asks the system who is running, what time it is and how the log file stands. The file functions
 * work on the descriptor beneath a stream; OpenRegularFileToAppend makes its stream unbuffered, so
 * that the sizes and offsets they read take in what was just written. Device and inode numbers
 * together tell whether a path and an open stream mean the same file, which a name alone cannot
 * once a file has been moved.
 */
#include "LinuxSystem.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "ForkHandlers.h"
#include "TimeZone.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG {

namespace {

// The calling thread's id, fetched once.
thread_local std::uint32_t tThreadId = 0;

// A slash counts only where there is no backslash: a\b/c gives b/c.
std::string LastPathComponent(const std::string& path) {
    std::size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) {
        cut = path.find_last_of('/');
    }
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// In a child forked without exec the forking thread goes on with an id of its own.
void ForgetParentsThreadId() { tThreadId = 0; }

std::string ExecutablePath() {
    char path[PATH_MAX];
    // readlink puts no null byte at the end, so the string is built from the count it returns.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path));
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

const std::string& ProgramFileName() {
    static const std::string name = LastPathComponent(ExecutablePath());
    return name;
}

std::uint32_t CurrentThreadId() {
    // 0 stands for an id not fetched yet, as no thread has that id; ForgetParentsThreadId sets it
    // back so that a forked child asks again.
    if (tThreadId == 0) {
        tThreadId = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    }
    return tThreadId;
}

std::uint64_t CurrentTimeUs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::string ErrorText(int error) {
    const char* text = ::strerrordesc_np(error);
    return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(error);
}

// Reports success for every time, so the shared calendar cache does not fall back on zeroed
// fields.
bool LocalCalendar(std::int64_t seconds, std::tm& calendar) {
    ProcessTimeZone().ToLocal(seconds, calendar);
    return true;
}

std::FILE* OpenRegularFileToAppend(const std::string& path) {
    // O_NONBLOCK keeps the opening of a pipe that nobody reads from hanging; O_NOFOLLOW refuses a
    // link as the last part of the path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    // A file with a second hard link is refused like a folder or a device. O_NONBLOCK served the
    // opening only, so it is cleared before the stream is made.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 && flags != -1 &&
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file = ::fdopen(fd, "ab");
    }
    // The descriptor still belongs to this function here, whether a check failed or fdopen did.
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    // With no buffer, a fork cannot copy pending bytes into the child, which would write them a
    // second time.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

FileIdentity IdentityOfStatus(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> IdentityAtPath(const std::string& path) {
    struct stat status {};
    // lstat tells a link's own identity, not that of the file it leads to.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return IdentityOfStatus(status);
}

std::optional<FileIdentity> IdentityOf(std::FILE* file) {
    struct stat status {};
    if (file == nullptr || ::fstat(::fileno(file), &status) != 0) {
        return std::nullopt;
    }
    return IdentityOfStatus(status);
}

std::optional<std::uint64_t> SizeOfOpenFile(std::FILE* file) {
    struct stat status {};
    if (file == nullptr || ::fstat(::fileno(file), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// 0 means an empty file or a size that could not be read; SizeOfOpenFile tells the two apart.
std::uint64_t GetFileSize(std::FILE* file) { return SizeOfOpenFile(file).value_or(0); }

std::optional<std::uint64_t> CutFileBack(std::FILE* file, std::uint64_t size) {
    const std::optional<std::uint64_t> now = SizeOfOpenFile(file);
    if (!now.has_value()) {
        return std::nullopt;
    }
    if (*now <= size) {
        return 0;
    }
    // Returns the bytes still standing beyond the wanted size: cutting 130 bytes back to 100 gives
    // 0, or 30 when the cut fails.
    return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0 ? 0 : *now - size;
}

std::optional<char> ByteAt(std::FILE* file, const std::string& path, std::uint64_t offset) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    char byte = 0;
    // The byte is read through a second descriptor, as the log's own is open for writing only. The
    // identities must match, or a file that has since taken the path would answer; an offset at or
    // past the end reads nothing and gives no value.
    const bool read = ::fstat(fd, &status) == 0 && IdentityOf(file) == IdentityOfStatus(status) &&
                      ::pread(fd, &byte, 1, static_cast<off_t>(offset)) == 1;
    ::close(fd);
    return read ? std::optional<char>(byte) : std::nullopt;
}

void AwaitWritesUnderWay(std::FILE* file) {
    if (file != nullptr) {
        static_cast<void>(::write(::fileno(file), "", 0));
    }
}

std::optional<std::uint64_t> EndOfLastWrite(std::FILE* file) {
    // A write to a file opened to append leaves the file's offset at the end of what it wrote.
    const off_t end = file == nullptr ? -1 : ::lseek(::fileno(file), 0, SEEK_CUR);
    // Appends made through another opening of the file do not move this offset, so it can lie
    // below the file's size.
    return end < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(end));
}

}  // namespace PF::Utils::LOG
