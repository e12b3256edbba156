// Page 0: the choice of new install, upgrade or uninstall, with the radio buttons that make sense
// for what is installed and what the installer's folder holds.
#pragma once

#include "property_dialog.h"

inline constexpr int IDC_MODE_INSTALL = 2001;
inline constexpr int IDC_MODE_UPGRADE = 2002;
inline constexpr int IDC_MODE_UNINSTALL = 2003;
inline constexpr int IDC_MODE_NOTE = 1020;

class CInstallationModeDialog : public CPropertyDialog {
public:
    CInstallationModeDialog();

    bool OnInitDialog() override;
    bool OnSetActive() override;
    intptr_t OnWizardNext() override;
    void OnCommand(int id, uint32_t code) override;
    int InitModes();

    int m_bModeChanged = 0;
    int m_nLastMode = 0;

private:
    void ShowMode(int id, bool check);
};

// The language part of an installer's file name: "zh_cn" without "_", else the text between the
// first "_" and the last "." (empty without a "." after it).
std::string LanguageOfInstallerName(const std::string& fileName);
// Whether a language can stand in a file name the installer builds from it.
bool IsSafeLanguage(const std::string& language);
