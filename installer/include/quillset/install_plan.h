// Element types of the install plan and of the manifest map that the selection pages fill
// and the runs read.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using TextList = std::vector<std::string>;

// Start-menu and desktop entries: folder, link name, target, arguments, icon (and any further fields).
using ShortcutEntrySet = std::set<TextList>;
// (zip file name, tree path)
using ComponentEntry = std::pair<std::string, std::string>;
// (zip file name, program and parameters)
using ExeFileEntry = std::pair<std::string, TextList>;
// (component name, version)
using VersionPair = std::pair<std::string, std::string>;
using VersionList = std::vector<VersionPair>;
// zip file name -> the manifest's 36 values
using ManifestMap = std::map<std::string, TextList>;
