// The install plan: what the selection pages decide about the packages of a run and hand to the
// worker, and the element types of its containers and of the manifest map.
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
// (command name, program and parameters)
using CommandEntry = std::pair<std::string, TextList>;

// A field of a list, or an empty text where the list is shorter.
inline const std::string& FieldAt(const TextList& fields, size_t index) {
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

// The containers of one selection page (the content page for a new install, the update page for
// an upgrade). Texts are UTF-8; sets order their lists text by text, byte-wise, a list that is the
// start of a longer one first. The page rebuilds the plan at its Next; the worker reads it after.
struct InstallPlan {
    ShortcutEntrySet m_startMenuEntries;        // unique
    ShortcutEntrySet m_desktopEntries;          // unique
    std::vector<ComponentEntry> m_components;   // insertion order
    VersionList m_versionPairs;                 // insertion order, equal pairs once
    std::vector<std::string> m_selectedZips;    // insertion order, each name once
    ManifestMap m_manifests;                    // by zip name; the page's working map
    std::vector<std::string> m_ocxFiles;        // relative to the install folder, duplicates kept
    std::set<std::string> m_ifNotExistNotCopy;  // bare file names
    std::vector<ExeFileEntry> m_exeFiles;       // insertion order, equal pairs once
    std::vector<TextList> m_services;           // name, binary path, start mode, fourth field
    std::set<TextList> m_regEntries;            // root, key, value name, data, type
    int m_bDistributed = 0;                     // 1 distributed edition, 0 standalone
    std::vector<CommandEntry> m_postInstallCommands;

    // Empties what Next rebuilds: every container but the manifest map and the post-install commands.
    void Clear();

    // (zip, tree path) unless the zip is listed already: the first path recorded for a zip stays.
    void AddComponent(ComponentEntry component);
    // The distributed edition's database set-up command, and the edition in the install log.
    void AddEditionEntries();
    // Selected zips and component versions from the component list.
    void CollectSelectedZips();
    // Each checked patch (its name less ".zip") as a selected zip and a component.
    void SelectUpgradeComponents(const std::vector<std::string>& checkedPaths);
    // The lists of the selected packages' manifests.
    void BuildInstallLists();

    // One manifest value each; an empty value adds nothing.
    void AddStartMenuEntry(std::string value);
    void AddDesktopEntry(std::string value);
    void AddExeFileEntry(std::string zipName, std::string value);
    void AddRegistryEntry(std::string value);
    void AddServiceEntry(std::string value);
};

inline constexpr const char* kPostInstallDatabaseCommand = "mysql_opt_init";
