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

// Moves the drive's folders with the install log closed, and opens the log again where it now stands, when it was
// open.
void WithLogClosed(const std::function<void()>& move) {
    const bool open = InstallLog.IsOpen();
    InstallLog.Close();
    move();
    if (open) InstallLog.Open(InstallDir + "installlog.txt", false);
}

}  // namespace

DriveOnAnotherVolume::DriveOnAnotherVolume() : drive_(zv::win::ToLinuxPath("D:")) {
    struct stat memory {
    }, root{};
    if (stat("/dev/shm", &memory) != 0 || stat(zv::win::RootFolder().c_str(), &root) != 0 ||
        memory.st_dev == root.st_dev || access("/dev/shm", W_OK) != 0) {
        missing_ = "no other volume: /dev/shm is missing, not writable or the root's volume";
        return;
    }
    std::string made = "/dev/shm/zvwin-drive-XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        missing_ = "no folder can be made in /dev/shm";
        return;
    }
    folder_ = made;
    WithLogClosed([&] {
        fs::copy(drive_, folder_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(drive_);
        fs::create_directory_symlink(folder_, drive_);
    });
}

DriveOnAnotherVolume::~DriveOnAnotherVolume() {
    if (folder_.empty()) return;
    // The drive comes back below the root as it is now, and the other volume is left as it was.
    WithLogClosed([&] {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(drive_, ec))) {
            fs::remove(drive_, ec);
            fs::copy(folder_, drive_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        }
        fs::remove_all(folder_, ec);
    });
}
