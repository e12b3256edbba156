#include "other_volume.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "zv/win/path.h"

namespace fs = std::filesystem;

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
    fs::copy(drive_, folder_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(drive_);
    fs::create_directory_symlink(folder_, drive_);
}

DriveOnAnotherVolume::~DriveOnAnotherVolume() {
    if (folder_.empty()) return;
    // The drive comes back below the root as it is now, and the other volume is left as it was.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(drive_, ec))) {
        fs::remove(drive_, ec);
        fs::copy(folder_, drive_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    fs::remove_all(folder_, ec);
}
