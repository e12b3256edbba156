// Page 6: the patch list of an upgrade, one item per patch package in patch-version order, the
// patches newer than the installed version checked. The user cannot change the marks; Next turns
// the checked patches into the install plan.
#pragma once

#include <string>
#include <vector>

#include "muti_tree_ctrl.h"
#include "property_dialog.h"
#include "quillset/install_plan.h"

inline constexpr int IDC_PATCH_TREE = 1044;

class CInstallationUpdateContentDialog : public CPropertyDialog {
public:
    CInstallationUpdateContentDialog();

    bool OnInitDialog() override;
    intptr_t OnWizardNext() override;
    intptr_t OnWizardBack() override;

    int FillPatchTree();
    void SetPatchCheckStates(const std::vector<std::string>& zipNames);
    static bool PatchVersionLess(const std::string& a, const std::string& b);

    CMutiTreeCtrl m_tree;
    InstallPlan m_plan;
};
