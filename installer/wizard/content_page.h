// Page 2: the edition of a new install. The packages' manifests place them in a component tree
// (kept hidden: the manifests' states are the selection); Next selects the packages of the
// checked paths with their dependencies and the language and branding packages, and builds the
// install plan from their manifests.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "muti_tree_ctrl.h"
#include "property_dialog.h"
#include "quillset/install_plan.h"

inline constexpr int IDC_COMPONENT_TREE = 1032;
inline constexpr int IDC_EDITION_BOX = 1041;
inline constexpr int IDC_STANDALONE = 1039;
inline constexpr int IDC_DISTRIBUTED = 1040;

class CInstallationContentDialog : public CPropertyDialog {
public:
    CInstallationContentDialog();

    bool OnInitDialog() override;
    bool OnSetActive() override;
    intptr_t OnWizardNext() override;
    void OnCommand(int id, uint32_t code) override;

    int FillComponentTree();
    void InsertComponentPath(HTREEITEM root, std::string value);
    void SelectPackages(const std::vector<std::string>& paths);
    void CollectDependencies(const TextList& values, std::set<std::string>& result);
    void SelectStandaloneEdition();

    std::map<HTREEITEM, std::string> m_tooltips;
    CMutiTreeCtrl m_tree;
    InstallPlan m_plan;
};
