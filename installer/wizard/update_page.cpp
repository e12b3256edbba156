/*
 * Offers the patch packages of an upgrade as a tree with check boxes and turns the checked ones
 * into the run's plan. Opening the page fills the tree, sorted by version, and checks the patches
 * newer than the installed product. Next rebuilds m_plan from the checks and moves to the progress
 * page if the product check passes.
 */
#include "update_page.h"

#include <algorithm>

#include "../src/xml_file.h"
#include "installed_product.h"
#include "page_sheet.h"
#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "wizard_texts.h"

using zv::ui::ControlKind;

namespace {

// The "version" attribute of the version file's root; `version` keeps its value when there is none.
void ReadRootVersion(const std::string& folder, std::string& version) {
    TiXmlDocument doc;
    if (!LoadXml(doc, folder + "\\tonelqx_version.xml")) return;
    if (const TiXmlElement* root = doc.RootElement(); root && root->Attribute("version"))
        version = FromXmlText(doc, root->Attribute("version"));
}

}  // namespace

CInstallationUpdateContentDialog::CInstallationUpdateContentDialog() : CPropertyDialog(133, 183) {
    AddStatic(IDC_TITLE, kUpdateTitle, 113, 6, 129, 15);
    AddStatic(zv::ui::IDC_STATIC, kUpdatePrompt, 113, 23, 129, 15);
    AddControl(ControlKind::Tree, IDC_PATCH_TREE, "", 113, 41, 184, 135).tree = m_tree.Model();
}

bool CInstallationUpdateContentDialog::OnInitDialog() {
    FillPatchTree();
    return true;
}

bool CInstallationUpdateContentDialog::PatchVersionLess(const std::string& a, const std::string& b) {
    return CFileThread::ComparePatchVersion({a, a}, {b, b});
}

int CInstallationUpdateContentDialog::FillPatchTree() {
    m_tree.Tree().DeleteAllItems();
    m_tree.m_bClickEnabled = 0;
    m_plan.m_manifests.clear();
    CInstallHelper& helper = *CInstallHelper::Instance();
    helper.LoadPatchManifests(kPatchFolder, m_plan.m_manifests);
    std::vector<std::string> names;
    helper.FindFiles(std::string(kPatchFolder) + "\\*.zip", names);
    // Has no version in its name, so it is taken out before the sort and not listed as a patch.
    if (auto python = std::find(names.begin(), names.end(), "Python3.zip"); python != names.end()) names.erase(python);
    std::stable_sort(names.begin(), names.end(), PatchVersionLess);
    SetPatchCheckStates(names);
    return 1;
}

void CInstallationUpdateContentDialog::SetPatchCheckStates(const std::vector<std::string>& zipNames) {
    zv::ui::TreeModel& model = m_tree.Tree();
    std::string directory;
    bool registered = CInstallHelper::Instance()->ReadRegValue(ProductKey, "Directory", directory) == 0;
    std::string installedVersion;
    for (const auto& zip : zipNames) {
        // The caption is the name without its extension: 5.4.0.1.zip shows as 5.4.0.1. A name
        // under four characters gives an empty caption.
        HTREEITEM item = model.InsertItem(zip.substr(0, zip.size() >= 4 ? zip.size() - 4 : 0));
        // The state image index sits in the item state from bit 12 up, hence the shift.
        model.SetItemState(item, static_cast<uint32_t>(kTreeUnchecked) << 12, zv::ui::TVIS_STATEIMAGEMASK);
        // Without a recorded folder there is no installed version to compare with, so every patch
        // is checked.
        if (!registered) {
            m_tree.SetCheck(item, true);
            continue;
        }
        ReadRootVersion(directory.substr(0, directory.rfind('\\') + 1), installedVersion);
        // The installed version gets the extension so that both sides have the same form. With
        // 5.4.0 installed, 5.4.0.0.zip stays unchecked, while 5.4.0.1.zip and 5.4.1.0.zip are
        // checked.
        if (PatchVersionLess(installedVersion + ".zip", zip)) m_tree.SetCheck(item, true);
    }
}

intptr_t CInstallationUpdateContentDialog::OnWizardNext() {
    // The user may come back and press Next again, so the plan is emptied before the current
    // checks are selected and the lists built from them.
    m_plan.Clear();
    m_plan.m_postInstallCommands.clear();
    m_plan.SelectUpgradeComponents(m_tree.CheckedPaths());
    m_plan.BuildInstallLists();
    if (!CheckInstalledProduct(*this)) return -1;
    Sheet()->SetActivePage(kPageProgress);
    return 1;
}

intptr_t CInstallationUpdateContentDialog::OnWizardBack() {
    Sheet()->SetActivePage(kPagePath);
    return 1;
}
