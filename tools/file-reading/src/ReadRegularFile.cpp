#include "filereading/ReadRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Varnix::FileReading {
namespace {

// Reads the rest of the descriptor into `content`, up to its size; the reason where a read fails, else nothing.
const char* ReadUpTo(int fd, std::string& content) {
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = read(fd, content.data() + got, content.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::strerror(errno);
        }
    }
    content.resize(got);
    return nullptr;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::size_t limit, std::string_view kind, std::string& content,
                     std::string& error) {
    // Without O_NONBLOCK, opening a pipe that no one writes would wait for a writer; what the descriptor is, is
    // asked of the descriptor itself, so that the file checked is the file read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    std::string why;
    if (fd < 0 || fstat(fd, &status) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<std::size_t>(status.st_size) > limit) {
        why = "larger than " + std::string(kind) + " may be";
    } else {
        content.resize(static_cast<std::size_t>(status.st_size));
        if (const char* failed = ReadUpTo(fd, content)) {
            why = failed;
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    if (!why.empty()) {
        content.clear();
        error = "cannot read " + path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace Varnix::FileReading
