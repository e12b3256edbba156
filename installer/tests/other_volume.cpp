/*
 * Puts a test's drive D or desktop on a memory volume and undoes it afterwards. The drive and
 * desktop classes each hold a MemoryVolumeFolder and change nothing when its path is empty. Their
 * destructor bodies run before that member is destroyed, so the drive's files are copied back
 * before their folder is deleted.
 */
#include "other_volume.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "quillset/globals.h"
#include "zv/win/path.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDesktopVariable = "ZV_WIN_DESKTOP";

// Moves the drive's folders with the install log closed, and opens the log again where it now stands, when it was
// open.
void WithLogClosed(const std::function<void()>& move) {
    // Asked before the close, so that a log that was not open stays closed.
    const bool open = InstallLog.IsOpen();
    InstallLog.Close();
    move();
    if (open) InstallLog.Open(InstallDir + "installlog.txt", false);
}

}  // namespace

MemoryVolumeFolder::MemoryVolumeFolder() {
    struct stat memory {
    }, root{};
    // Differing device numbers show that the two folders stand on different volumes.
    if (stat("/dev/shm", &memory) != 0 || stat(zv::win::RootFolder().c_str(), &root) != 0 ||
        memory.st_dev == root.st_dev || access("/dev/shm", W_OK) != 0) {
        missing_ = "no other volume: /dev/shm is missing, not writable or the root's volume";
        return;
    }
    // mkdtemp writes the folder's real name over the X's, so it needs a string it may change.
    std::string made = "/dev/shm/zvwin-volume-XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        missing_ = "no folder can be made in /dev/shm";
        return;
    }
    folder_ = made;
}

MemoryVolumeFolder::~MemoryVolumeFolder() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

DriveOnAnotherVolume::DriveOnAnotherVolume() : drive_(zv::win::ToLinuxPath("D:")) {
    if (volume_.Path().empty()) return;
    WithLogClosed([&] {
        fs::copy(drive_, volume_.Path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The folder must be gone before a link can take its name.
        fs::remove_all(drive_);
        fs::create_directory_symlink(volume_.Path(), drive_);
    });
}

DriveOnAnotherVolume::~DriveOnAnotherVolume() {
    if (volume_.Path().empty()) return;
    // The drive comes back below the root as it is now, and the other volume is left as it was.
    WithLogClosed([&] {
        std::error_code ec;
        // Looks at the link itself; removing it leaves the files it leads to, which are then
        // copied back.
        if (fs::is_symlink(fs::symlink_status(drive_, ec))) {
            fs::remove(drive_, ec);
            fs::copy(volume_.Path(), drive_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        }
    });
}

DesktopOnAnotherVolume::DesktopOnAnotherVolume() {
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (const char* named = std::getenv(kDesktopVariable)) named_ = named;
    if (!volume_.Path().empty()) setenv(kDesktopVariable, (volume_.Path() + "/desktop").c_str(), 1);
}

DesktopOnAnotherVolume::~DesktopOnAnotherVolume() {
    if (volume_.Path().empty()) return;
    if (named_.empty())
        unsetenv(kDesktopVariable);
    else
        setenv(kDesktopVariable, named_.c_str(), 1);
}
