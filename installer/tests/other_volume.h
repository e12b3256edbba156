// Folders of a test's root on another volume than the rest of the root, where the installer's store lives: while the
// object lives, what they hold stands in a folder of /dev/shm (a memory volume). Drive D becomes a link to it, and an
// install log open below the drive is opened again where it moved; the user's desktop is named there.
#pragma once

#include <string>

// A folder made in /dev/shm, removed with all it holds when the object goes.
class MemoryVolumeFolder {
public:
    MemoryVolumeFolder();
    ~MemoryVolumeFolder();
    MemoryVolumeFolder(const MemoryVolumeFolder&) = delete;
    MemoryVolumeFolder& operator=(const MemoryVolumeFolder&) = delete;

    // Its Linux path; empty when it could not be made.
    const std::string& Path() const { return folder_; }
    // Empty when it was made; otherwise why not (no writable memory volume other than the root's).
    const std::string& Missing() const { return missing_; }

private:
    std::string folder_, missing_;
};

class DriveOnAnotherVolume {
public:
    DriveOnAnotherVolume();
    ~DriveOnAnotherVolume();
    DriveOnAnotherVolume(const DriveOnAnotherVolume&) = delete;
    DriveOnAnotherVolume& operator=(const DriveOnAnotherVolume&) = delete;

    // Empty when the drive moved; otherwise why it could not.
    const std::string& Missing() const { return volume_.Missing(); }

private:
    std::string drive_;
    MemoryVolumeFolder volume_;
};

// The user's desktop, empty, on the memory volume; the one named before is named again afterwards.
class DesktopOnAnotherVolume {
public:
    DesktopOnAnotherVolume();
    ~DesktopOnAnotherVolume();
    DesktopOnAnotherVolume(const DesktopOnAnotherVolume&) = delete;
    DesktopOnAnotherVolume& operator=(const DesktopOnAnotherVolume&) = delete;

    const std::string& Missing() const { return volume_.Missing(); }

private:
    std::string named_;  // the variable's value before
    MemoryVolumeFolder volume_;
};
