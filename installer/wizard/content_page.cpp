/*
 * Turns the package manifests into a hidden, checked tree and then turns its checked paths back
 * into the plan of the run. FillComponentTree loads the manifests into m_plan and feeds their
 * component paths to InsertComponentPath, which builds m_tree. On Next, SelectPackages matches the
 * checked paths against the same manifests and CollectDependencies adds what those packages need,
 * so the fill must come first. The edition buttons write to the plan directly, and the language
 * and word-size check runs only after the plan is built.
 */
#include "content_page.h"

#include "installed_product.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "wizard_texts.h"

using zv::ui::ControlKind;

namespace {

// Manifest positions of the component paths: both the order in which the tree is filled and the
// values matched on Next.
constexpr int kTreeStyleValues[] = {kManifestServer, kManifestClient, kManifestCommon};

// The path part of a component-path value ("path||tooltip||state").
std::string PathOfValue(const std::string& value) {
    TextList pieces = SplitManifestValue(ManifestValueKind::ComponentPath, value);
    return pieces.empty() ? std::string() : pieces.front();
}

// A value selected by a checked path: its path is the checked one or lies below it.
bool IsAtOrBelow(const std::string& valuePath, const std::string& checked) {
    // With "Suite\Server" checked, "Suite\Server" itself and "Suite\Server\Db" match; the shorter
    // "Suite" fails here, and "Suite\Server2" fails the backslash test below.
    if (valuePath.compare(0, checked.size(), checked) != 0) return false;
    return valuePath.size() == checked.size() || valuePath[checked.size()] == '\\';
}

}  // namespace

CInstallationContentDialog::CInstallationContentDialog() : CPropertyDialog(131, 183) {
    AddStatic(IDC_TITLE, kContentTitle, 113, 6, 129, 15);
    AddStatic(zv::ui::IDC_STATIC, kContentPrompt, 113, 23, 129, 15);
    // The control is given the model of m_tree, the object that FillComponentTree fills and
    // OnWizardNext reads.
    AddControl(ControlKind::Tree, IDC_COMPONENT_TREE, "", 113, 41, 184, 135).tree = m_tree.Model();
    AddControl(ControlKind::GroupBox, IDC_EDITION_BOX, kContentEditionBox, 109, 43, 192, 111);
    AddControl(ControlKind::Radio, IDC_STANDALONE, kContentStandalone, 124, 55, 40, 10).groupStart = true;
    AddControl(ControlKind::Radio, IDC_DISTRIBUTED, kContentDistributed, 124, 73, 48, 10);
}

bool CInstallationContentDialog::OnInitDialog() {
    FillComponentTree();
    return true;
}

bool CInstallationContentDialog::OnSetActive() {
    Sheet()->SetWizardButtons(zv::ui::PSWIZB_BACK | zv::ui::PSWIZB_NEXT | zv::ui::PSWIZB_CANCEL);
    // An upgrade gets the install caption too.
    Sheet()->GetButton(zv::ui::ID_WIZNEXT)->text =
        std::string(InstallMode == kModeUninstall ? IDS_UNINSTALL : IDS_INSTALL);
    return true;
}

void CInstallationContentDialog::OnCommand(int id, uint32_t code) {
    if (id == IDC_DISTRIBUTED) m_plan.m_bDistributed = 1;
    if (id == IDC_STANDALONE) m_plan.m_bDistributed = 0;
}

void CInstallationContentDialog::SelectStandaloneEdition() {
    // Setting `checked` in code does not pass through OnCommand, so the plan is set here as well.
    m_plan.m_bDistributed = 0;
    if (zv::ui::Control* standalone = GetDlgItem(IDC_STANDALONE)) standalone->checked = true;
}

int CInstallationContentDialog::FillComponentTree() {
    zv::ui::Control* tree = GetDlgItem(IDC_COMPONENT_TREE);
    if (tree) tree->visible = false;
    m_tree.Tree().DeleteAllItems();
    if (InstallMode == kModeUpgrade) m_tree.m_bClickEnabled = 0;
    m_tooltips.clear();
    m_plan.m_manifests.clear();
    // Only a new install reads the packages; the other modes leave with the tree, tooltips and
    // manifests emptied.
    if (InstallMode != kModeInstall) return 1;
    CInstallHelper::Instance()->LoadPackageManifests(kPackageFolder, m_plan.m_manifests);
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& [zip, values] : m_plan.m_manifests) {
            if (values.empty()) return 0;
            // Asked for anew each time, since the tree has no root until the first path is
            // inserted.
            HTREEITEM root = m_tree.Tree().GetRootItem();
            if (pass > 0 && root) m_tree.Tree().Expand(root, zv::ui::TVE_EXPAND);
            InsertComponentPath(root, values[static_cast<size_t>(kTreeStyleValues[pass])]);
        }
    }
    SelectStandaloneEdition();
    return 1;
}

void CInstallationContentDialog::InsertComponentPath(HTREEITEM root, std::string value) {
    if (zv::ui::Control* tree = GetDlgItem(IDC_COMPONENT_TREE)) tree->enabled = false;
    if (value.empty()) return;
    TextList pieces = SplitManifestValue(ManifestValueKind::ComponentPath, value);
    // Makes tooltip and state readable when the value has fewer pieces; a missing state is then
    // empty and counts as unknown.
    pieces.resize(3);
    const std::string &tooltip = pieces[1], &state = pieces[2];
    TextList names = SplitTokens(pieces[0], '\\');
    if (names.empty()) return;
    // States 1, 2 and 3 put the path in the tree, and 2 and 3 also check it; with another state
    // nothing is inserted.
    bool known = state == "1" || state == "2" || state == "3";
    bool check = state == "2" || state == "3";
    zv::ui::TreeModel& model = m_tree.Tree();
    HTREEITEM current = m_tree.FindItemByText(root, names[0]);
    if (!current) {
        if (!known) return;
        current = model.InsertItem(names[0]);
        model.Expand(current, zv::ui::TVE_EXPAND);
        m_tree.SetCheck(current, check);
    }
    if (!known) return;
    for (size_t i = 1; i < names.size(); ++i) {
        // Levels are looked up by text from the root, not below `current`. After
        // "Suite\Server\Db", the value "Suite\Server\Web" finds Suite and Server and creates only
        // Web; a level that is found gets no new check, data or tooltip.
        if (HTREEITEM found = m_tree.FindItemByText(root, names[i])) {
            current = found;
            continue;
        }
        current = model.InsertItem(names[i], current);
        model.Expand(current, zv::ui::TVE_EXPAND);
        m_tree.SetCheck(current, check);
        // std::stoi cannot throw here, as an unknown state has already returned.
        model.SetItemData(current, std::stoi(state));
        m_tooltips.emplace(current, tooltip);
    }
}

void CInstallationContentDialog::SelectPackages(const std::vector<std::string>& paths) {
    for (const auto& [zip, values] : m_plan.m_manifests) {
        for (const auto& path : paths) {
            for (int index : kTreeStyleValues) {
                if (static_cast<size_t>(index) >= values.size()) continue;
                if (!IsAtOrBelow(PathOfValue(values[static_cast<size_t>(index)]), path)) continue;
                // The entry records the checked path, not the possibly longer path of the value
                // that matched; the dependencies below get that same path, whatever their own
                // manifests say.
                m_plan.AddComponent({zip, path});
                std::set<std::string> dependencies;
                CollectDependencies(values, dependencies);
                for (const auto& dependency : dependencies) m_plan.AddComponent({dependency, path});
            }
        }
    }
    std::vector<std::string> names;
    CInstallHelper::Instance()->FindFiles(std::string(kPackageFolder) + "\\*.zip", names);
    for (const auto& name : names) {
        // rfind at position 0 tests for a prefix. Only the first match is taken, with an empty
        // path because no tree item chose it; if Language is empty, the first name starting with
        // "resource_" fits.
        if (name.rfind("resource_" + Language, 0) == 0) {
            m_plan.m_components.emplace_back(name, "");
            break;
        }
    }
    for (const auto& name : names) {
        if (name.rfind("oem_", 0) == 0) {
            m_plan.m_components.emplace_back(name, "");
            break;
        }
    }
}

void CInstallationContentDialog::CollectDependencies(const TextList& values, std::set<std::string>& result) {
    if (values.size() <= kManifestDepends || values[kManifestDepends].empty()) return;
    TextList list = SplitTokens(values[kManifestDepends], ',');
    std::set<std::string> fragments(list.begin(), list.end());
    for (const auto& [zip, packageValues] : m_plan.m_manifests) {
        for (const auto& fragment : fragments) {
            // A dependency is a fragment of a package's file name: "db" brings in both
            // "db_core.zip" and "mydb.zip", and then whatever those depend on.
            if (zip.find(fragment) == std::string::npos) continue;
            // Each package is visited once, so that a cycle of dependencies ends.
            if (result.insert(zip).second) CollectDependencies(packageValues, result);
        }
    }
}

intptr_t CInstallationContentDialog::OnWizardNext() {
    // Next can run again after Back or a refusal, so the plan starts over before SelectPackages
    // adds to it.
    m_plan.Clear();
    // A Next refused by the checks below must not leave its commands for the next one.
    m_plan.m_postInstallCommands.clear();
    SelectPackages(m_tree.CheckedPaths());
    m_plan.AddEditionEntries();
    m_plan.CollectSelectedZips();
    m_plan.BuildInstallLists();
    if (!CheckInstalledProduct(*this)) return -1;
    // A run with no package would install nothing and still end as done.
    if (m_plan.m_components.empty()) {
        MessageBox(std::string(kTextNothingToInstall), ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
        return -1;
    }
    return 0;
}
