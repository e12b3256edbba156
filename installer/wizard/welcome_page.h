// Page 1: the install folder. Proposed on the system drive for a new install, the installed one
// (locked) when the product is installed and in an upgrade; the free space of its drive, red below
// 1000 MB. Next takes the folder for the wizard's run and opens the install log in it, a log found
// there kept as it stands until the run begins; the wizard holds the folder to its end, or until it
// leaves it.
#pragma once

#include <string>

#include "property_dialog.h"
#include "quillset/install_folder.h"

inline constexpr int IDC_INSTALL_DIR = 1000;
inline constexpr int IDC_BROWSE = 1005;
inline constexpr int IDC_FREE_SPACE = 1013;

class CWelcomeDialog : public CPropertyDialog {
public:
    CWelcomeDialog();

    bool OnInitDialog() override;
    bool OnSetActive() override;
    intptr_t OnWizardNext() override;
    void OnCommand(int id, uint32_t code) override;

    int InitInstallDir();
    int ShowFreeSpace();
    void OnBrowse();

    int m_nFreeSpaceMB = 0;
    std::string m_strDefaultFolder = "tonelqx";

private:
    void ShowFolder(const std::string& folder, bool editable);

    InstallFolderHold m_folder;
    bool m_recorded = false;  // the folder shown is the installed product's, locked
};
