// The record "shortcut.ini" of the links and Start-menu folders that a new install made, which the uninstall reads
// to remove them, and the test that tells the product's links from the user's own files.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "ansi_order.h"
#include "zv/win/held_folder.h"

// The record lists each path once, in the byte order of the system code page.
using PathSet = std::set<std::string, AnsiOrder>;

struct ShortcutRecord {
    // "DeskTop": the desktop links the install made.
    PathSet desktopLinks;
    // "StartMenu": the Start-menu folders the install made that hold one of its links. An earlier installer listed
    // every folder it put a link into, whether it made it or found it there.
    PathSet startMenuFolders;
    // "StartMenuLinks": the Start-menu links the install made; none in an earlier installer's record.
    std::optional<PathSet> startMenuLinks;
};

// The record's bytes: the section "general" with "DeskTop", "StartMenu" and, when known, "StartMenuLinks", each list
// with a "," after every path.
std::string ShortcutRecordText(const ShortcutRecord& record);
// The record at the path, its lists read whole; empty lists for a missing file or key.
ShortcutRecord ReadShortcutRecord(const std::string& path);

// Whether the file at the name in a held folder is a link of the product installed into `installFolder`: a link file
// (no link of the file system) whose target lies in that folder.
bool IsProductLink(const zv::win::HeldFolder& folder, const std::string& name, const std::string& installFolder);
