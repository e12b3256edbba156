// Shell links, kept as small text files, and the user's desktop and Start-menu Programs folders
// (ZV_WIN_DESKTOP and ZV_WIN_PROGRAMS, Linux folders; by default below drive C: of the root).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zv/win/held_folder.h"

namespace zv::win {

struct ShortcutInfo {
    std::string target;
    std::string arguments;
    std::string workingFolder;
    uint16_t hotkey = 0;
    std::string description;
    std::string iconPath;
    int iconIndex = 0;
    int showCommand = 1;
};

// The bytes of a link's file.
std::string ShortcutText(const ShortcutInfo& info);
bool SaveShortcut(std::string_view linkPath, const ShortcutInfo& info);
std::optional<ShortcutInfo> LoadShortcut(std::string_view linkPath);
// The link file at the name in a held folder, read through it: none for a link of the file system, anything but a
// plain file, or a file that is no link file.
std::optional<ShortcutInfo> LoadShortcut(const HeldFolder& folder, std::string_view name);

// Windows form of the folders, created when missing; empty when they cannot be had.
std::string DesktopFolder();
std::string ProgramsFolder();

}  // namespace zv::win
