// Filling the install plan from the selected packages and their manifests.
#include "quillset/install_plan.h"

#include <algorithm>

#include "quillset/install_helper.h"

namespace {

template <typename T>
bool Contains(const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

void InstallPlan::Clear() {
    m_components.clear();
    m_selectedZips.clear();
    m_versionPairs.clear();
    m_ocxFiles.clear();
    m_ifNotExistNotCopy.clear();
    m_startMenuEntries.clear();
    m_desktopEntries.clear();
    m_exeFiles.clear();
    m_services.clear();
    m_regEntries.clear();
}

// The first entry with a given name wins: a later one of the same name is dropped even where the
// rest of it differs, and the order of adding is kept.
void InstallPlan::AddComponent(ComponentEntry component) {
    for (const auto& present : m_components)
        if (present.first == component.first) return;
    m_components.push_back(std::move(component));
}

void InstallPlan::AddEditionEntries() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    if (m_bDistributed == 1) {
        helper.WriteInfoLog("Installing distributed version");
        // The placeholder goes into the plan as it stands, since nothing here puts a folder in its
        // place. The standalone edition adds no command, only its log line.
        m_postInstallCommands.push_back(
            {kPostInstallDatabaseCommand, {"#MYSQL_DESTINATION#\\bin\\mysql_opt_init.bat", ">>mysql-scada.log 2>&1"}});
    } else {
        helper.WriteInfoLog("Installing standalone version");
    }
}

// A component's name begins with its package: "core-1.20.zip\bin" gives the zip "core-1.20.zip"
// and the pair "core" and "1.20". Several components of one package leave one zip and one pair.
void InstallPlan::CollectSelectedZips() {
    for (const auto& component : m_components) {
        TextList path = SplitTokens(component.first, '\\');
        if (path.empty()) continue;
        const std::string& zip = path.front();
        if (!Contains(m_selectedZips, zip)) m_selectedZips.push_back(zip);
        TextList pieces = SplitTokens(zip, '-');
        std::string version = pieces.size() > 1 ? pieces[1] : std::string();
        // Takes the ending off: "1.20.zip" has eight bytes and leaves "1.20". Without the test, a
        // piece shorter than four would make the unsigned size wrap.
        if (version.size() >= 4) version.resize(version.size() - 4);
        VersionPair pair{pieces.front(), version};
        if (!Contains(m_versionPairs, pair)) m_versionPairs.push_back(std::move(pair));
    }
}

// The checked paths come without the ending, so it is added here, and the zip serves as both
// halves of its component. No version pair is made this way.
void InstallPlan::SelectUpgradeComponents(const std::vector<std::string>& checkedPaths) {
    for (const auto& path : checkedPaths) {
        const std::string zip = path + ".zip";
        if (!Contains(m_selectedZips, zip)) m_selectedZips.push_back(zip);
        m_components.emplace_back(zip, zip);
    }
}

void InstallPlan::BuildInstallLists() {
    for (const auto& [package, values] : m_manifests) {
        for (const auto& selected : m_selectedZips) {
            // The package's name has to begin with the whole zip name: "core.zip" takes "core.zip"
            // and "core.zip\bin", but not "core2.zip".
            if (package.compare(0, selected.size(), selected) != 0) continue;
            for (auto& ocx : SplitCommaList(FieldAt(values, kManifestOcx))) m_ocxFiles.push_back(std::move(ocx));
            // Numbered fields are reached by counting on from the first one's index, so their
            // indexes must follow each other without a gap. Empty values are dropped in the Add
            // methods.
            for (int i = 0; i < 8; ++i) AddStartMenuEntry(FieldAt(values, kManifestStartMenu1 + i));
            for (int i = 0; i < 4; ++i) AddDesktopEntry(FieldAt(values, kManifestDesktop1 + i));
            for (int i = 0; i < 3; ++i) AddExeFileEntry(selected, FieldAt(values, kManifestExeFile1 + i));
            for (int i = 0; i < 10; ++i) AddRegistryEntry(FieldAt(values, kManifestReg1 + i));
            for (auto& name : SplitCommaList(FieldAt(values, kManifestIfNotExistNotCopy)))
                m_ifNotExistNotCopy.insert(std::move(name));
            for (int i = 0; i < 5; ++i) AddServiceEntry(FieldAt(values, kManifestService1 + i));
        }
    }
}

void InstallPlan::AddStartMenuEntry(std::string value) {
    if (!value.empty()) m_startMenuEntries.insert(SplitManifestValue(ManifestValueKind::StartMenu, value));
}

void InstallPlan::AddDesktopEntry(std::string value) {
    if (!value.empty()) m_desktopEntries.insert(SplitManifestValue(ManifestValueKind::Desktop, value));
}

// The zip's name takes part in the comparison: a program listed twice by one zip is kept once,
// while two zips that list it keep an entry each.
void InstallPlan::AddExeFileEntry(std::string zipName, std::string value) {
    if (value.empty()) return;
    ExeFileEntry entry{std::move(zipName), SplitManifestValue(ManifestValueKind::Program, value)};
    if (!Contains(m_exeFiles, entry)) m_exeFiles.push_back(std::move(entry));
}

void InstallPlan::AddRegistryEntry(std::string value) {
    if (!value.empty()) m_regEntries.insert(SplitManifestValue(ManifestValueKind::RegistryEntry, value));
}

void InstallPlan::AddServiceEntry(std::string value) {
    if (!value.empty()) m_services.push_back(SplitManifestValue(ManifestValueKind::Service, value));
}
