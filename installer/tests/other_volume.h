// Drive D of a test's root on another volume than the rest of the root, where the installer's store lives: while the
// object lives, the drive's folders stand in a folder of /dev/shm (a memory volume) and the drive is a link to it. An
// install log open below the drive is opened again where it moved.
#pragma once

#include <string>

class DriveOnAnotherVolume {
public:
    DriveOnAnotherVolume();
    ~DriveOnAnotherVolume();
    DriveOnAnotherVolume(const DriveOnAnotherVolume&) = delete;
    DriveOnAnotherVolume& operator=(const DriveOnAnotherVolume&) = delete;

    // Empty when the drive moved; otherwise why it could not (no writable memory volume other than the root's).
    const std::string& Missing() const { return missing_; }

private:
    std::string drive_, folder_, missing_;
};
