#include "zv/win/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "zv/win/error.h"
#include "zv/win/path.h"

namespace zv::win {
namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// What stands at the path itself, when it is this user's and no other user may write it.
bool OwnUnshared(std::string_view path, struct stat& st) {
    return path.find('\0') == std::string_view::npos && lstat(ToLinuxPath(path).c_str(), &st) == 0 &&
           st.st_uid == geteuid() && (st.st_mode & kOthersWrite) == 0;
}

}  // namespace

std::string ProgramDataFolder() {
    const std::string folder = ToLinuxPath("C:\\ProgramData");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error) ? ToWindowsPath(folder) : std::string();
}

bool MakePrivateFolder(std::string_view path) {
    if (mkdir(ToLinuxPath(path).c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    struct stat st {};
    return OwnUnshared(path, st) && S_ISDIR(st.st_mode);
}

bool IsPrivate(std::string_view path) {
    struct stat st {};
    return OwnUnshared(path, st) && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

std::FILE* CreatePrivateFile(std::string_view path) {
    const std::string file = ToLinuxPath(path);
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(file.c_str());
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

}  // namespace zv::win
