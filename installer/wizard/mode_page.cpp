/*
 * Works out which modes the machine and the installer's folder allow, offers them as radio buttons
 * and keeps the choice in the global InstallMode, which later pages read. InitModes first derives
 * InstallerFileName, Language and ProductKey, since its registry reads depend on that key, and
 * then has ShowMode create the buttons. OnCommand follows the user's clicks, and OnWizardNext goes
 * on to the path page or, for an uninstall, to the content page.
 */
#include "mode_page.h"

#include <strings.h>

#include "installed_product.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "page_sheet.h"
#include "welcome_page.h"
#include "wizard_texts.h"
#include "zv/win/path.h"

using zv::ui::Control;
using zv::ui::ControlKind;

namespace {

struct ModeButton {
    int id;
    std::string_view caption;
    std::string_view note;
    int mode;
    zv::ui::Rect rect;
};

constexpr ModeButton kModeButtons[] = {
    {IDC_MODE_INSTALL, IDS_NEW_INSTALL, IDS_NEW_INSTALL_NOTE, kModeInstall, {170, 95, 90, 30, zv::ui::Units::Pixels}},
    {IDC_MODE_UPGRADE, IDS_UPGRADE, IDS_UPGRADE_NOTE, kModeUpgrade, {170, 145, 90, 30, zv::ui::Units::Pixels}},
    {IDC_MODE_UNINSTALL, IDS_UNINSTALL, IDS_UNINSTALL_NOTE, kModeUninstall, {170, 195, 90, 30, zv::ui::Units::Pixels}},
};

const ModeButton* ButtonOf(int id) {
    for (const auto& button : kModeButtons)
        if (button.id == id) return &button;
    return nullptr;
}

// A 64-bit program runs only on a 64-bit system, so the WOW64 question matters just for a 32-bit
// one.
bool Is64BitSystem() { return sizeof(void*) == 8 || CInstallHelper::Instance()->IsWow64(); }

}  // namespace

// Takes the text between the first underscore and the last dot: "setup_en_us.exe" gives "en_us".
// Without an underscore the language is "zh_cn"; with no dot after the underscore it is empty.
std::string LanguageOfInstallerName(const std::string& fileName) {
    size_t underscore = fileName.find('_');
    if (underscore == std::string::npos) return "zh_cn";
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot < underscore) return "";
    return fileName.substr(underscore + 1, dot - underscore - 1);
}

// The language comes from a file name and becomes part of a package name, so separators and ".."
// are refused; an empty language passes.
bool IsSafeLanguage(const std::string& language) {
    return language.find_first_of("\\/") == std::string::npos && language.find("..") == std::string::npos;
}

CInstallationModeDialog::CInstallationModeDialog() : CPropertyDialog(130, 183) {
    AddStatic(IDC_TITLE, kModeTitle, 113, 6, 160, 14);
    AddStatic(zv::ui::IDC_STATIC, kModePrompt, 113, 31, 117, 14);
    AddControl(ControlKind::GroupBox, zv::ui::IDC_STATIC, kModeNoteBox, 179, 60, 119, 122);
    AddStatic(IDC_MODE_NOTE, "", 192, 71, 99, 109);
}

bool CInstallationModeDialog::OnInitDialog() {
    InitModes();
    return true;
}

// `id` must be one of kModeButtons. The mode is set even when `check` is false, so the last call
// decides InstallMode; a second call for the same id reuses its button.
void CInstallationModeDialog::ShowMode(int id, bool check) {
    const ModeButton* button = ButtonOf(id);
    if (!GetDlgItem(id)) CreateControl(Control(id, ControlKind::Radio, std::string(button->caption), button->rect));
    if (check) CheckRadioButton(id);
    SetControlText(IDC_MODE_NOTE, button->note);
    InstallMode = button->mode;
}

int CInstallationModeDialog::InitModes() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    std::string module = zv::win::ProgramPath();
    InstallerFileName = module.substr(module.rfind('\\') + 1);
    Language = LanguageOfInstallerName(InstallerFileName);
    if (!IsSafeLanguage(Language)) {
        MessageBox(std::string(kTextBadLanguage) + Language, std::string(kPageCaption), zv::ui::MB_ICONERROR);
        Language.clear();
    }
    // Starts again from the default key, because ReplaceFirst finds nothing to replace once the
    // default id is gone from the text.
    ProductKey = kDefaultProductKey;
    if (InstallMode == kModeInstall && !theProductConfig.ExtParam1.empty())
        ReplaceFirst(ProductKey, kDefaultProductId, theProductConfig.ExtParam1);
    bool uninstaller = strcasecmp(InstallerFileName.c_str(), "uninstall.exe") == 0;

    std::string directory;
    // The uninstaller offers removal whether or not the registry names a folder; the full
    // installer needs that entry.
    if ((helper.ReadRegValue(ProductKey, "Directory", directory) == 0 && !directory.empty()) || uninstaller)
        ShowMode(IDC_MODE_UNINSTALL, false);
    if (!uninstaller) {
        bool package = helper.IsDirectoryExist(kPackageFolder) == 1;
        // Offered unchecked at first, so that a new install stays available beside an upgrade
        // preselected below.
        if (package) ShowMode(IDC_MODE_INSTALL, false);
        bool installed = ReadInstalledValue().found;
        // An upgrade needs both an installed product and a patch folder, and is then preferred to
        // a new install.
        if (installed && helper.IsDirectoryExist(kPatchFolder) == 1) {
            ShowMode(IDC_MODE_UPGRADE, true);
            return 0;
        }
        if (package)
            ShowMode(IDC_MODE_INSTALL, true);
        else if (GetDlgItem(IDC_MODE_UNINSTALL))
            ShowMode(IDC_MODE_UNINSTALL, true);
        else  // nothing to install, upgrade or remove: the page says why, and Next stays off
            SetControlText(IDC_MODE_NOTE, kTextNoPackageFolder);
        return 0;
    }
    CheckRadioButton(IDC_MODE_UNINSTALL);
    std::string name;
    // The uninstaller reads the product's name from its own folder, so that ProductKey names the
    // product it lies with instead of the default one.
    helper.ReadInstalledProductName(module.substr(0, module.rfind('\\') + 1), name);
    ReplaceFirst(ProductKey, kDefaultProductId, name);
    return 0;
}

bool CInstallationModeDialog::OnSetActive() {
    const bool offered = GetDlgItem(IDC_MODE_INSTALL) || GetDlgItem(IDC_MODE_UPGRADE) || GetDlgItem(IDC_MODE_UNINSTALL);
    Sheet()->SetWizardButtons(offered ? zv::ui::PSWIZB_NEXT | zv::ui::PSWIZB_CANCEL : zv::ui::PSWIZB_CANCEL);
    return true;
}

void CInstallationModeDialog::OnCommand(int id, uint32_t code) {
    if (code != zv::ui::BN_CLICKED) return;
    if (const ModeButton* button = ButtonOf(id)) {
        SetControlText(IDC_MODE_NOTE, button->note);
        InstallMode = button->mode;
    }
}

intptr_t CInstallationModeDialog::OnWizardNext() {
    if (InstallMode == kModeInstall && theProductConfig.ExtParam2 == "64" && !Is64BitSystem()) {
        MessageBox(std::string(IDS_NEEDS_64_BIT), ApplicationName(), zv::ui::MB_OK);
        return -1;
    }
    // Recorded before the uninstall question: after Cancel there, going on with an install counts
    // as a change and calls InitInstallDir, while Back and Next within one mode do not.
    m_bModeChanged = InstallMode != m_nLastMode ? 1 : 0;
    m_nLastMode = InstallMode;
    if (InstallMode == kModeUninstall) {
        if (MessageBox(std::string(IDS_CONFIRM_UNINSTALL), std::string(IDS_CONFIRM_UNINSTALL_CAPTION),
                       zv::ui::MB_OKCANCEL | zv::ui::MB_ICONWARNING) == zv::ui::IDCANCEL)
            return 1;
        // An uninstall asks for no folder, so the path page is passed over.
        Sheet()->SetActivePage(kPageContent);
        return 0;
    }
    auto* path = static_cast<CWelcomeDialog*>(Sheet()->GetPage(kPagePath));
    if (m_bModeChanged == 1) path->InitInstallDir();
    return 0;
}
