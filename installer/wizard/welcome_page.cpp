#include "welcome_page.h"

#include <algorithm>

#include "content_page.h"
#include "installed_product.h"
#include "mode_page.h"
#include "page_sheet.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "wizard_texts.h"

using zv::ui::ControlKind;

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr int kLowSpaceMB = 1000;

// A drive's root ("D:\\", or the current drive's "\\") is no install folder.
bool IsDriveRoot(const std::string& folder) { return folder == "\\" || (folder.size() == 3 && folder[1] == ':'); }

// The folder typed, in the form the machine names it: backslashes between its levels, no blanks at the end of its name,
// one backslash at its end; empty when nothing but blanks and separators was typed.
std::string MachineForm(std::string typed) {
    std::replace(typed.begin(), typed.end(), '/', '\\');
    const size_t end = typed.find_last_not_of(" \\");
    if (end == std::string::npos) return typed.find('\\') == std::string::npos ? std::string() : "\\";
    return typed.substr(0, end + 1) + '\\';
}

}  // namespace

CWelcomeDialog::CWelcomeDialog() : CPropertyDialog(129, 183) {
    AddStatic(IDC_TITLE, kPathTitle, 113, 6, 185, 12);
    AddStatic(zv::ui::IDC_STATIC, kPathWelcome, 113, 36, 192, 14);
    AddStatic(zv::ui::IDC_STATIC, kPathAdvice, 113, 54, 175, 30);
    AddStatic(zv::ui::IDC_STATIC, kPathHint, 113, 88, 188, 31);
    AddStatic(zv::ui::IDC_STATIC, kPathLabel, 113, 137, 74, 13);
    AddControl(ControlKind::Edit, IDC_INSTALL_DIR, "", 113, 150, 136, 14);
    AddControl(ControlKind::Button, IDC_BROWSE, kPathBrowse, 254, 148, 44, 18);
    AddStatic(IDC_FREE_SPACE, "", 200, 165, 92, 8);
}

bool CWelcomeDialog::OnInitDialog() {
    InitInstallDir();
    return true;
}

void CWelcomeDialog::ShowFolder(const std::string& folder, bool editable) {
    InstallDir = folder;
    SetControlText(IDC_INSTALL_DIR, folder);
    GetDlgItem(IDC_INSTALL_DIR)->enabled = editable;
    GetDlgItem(IDC_BROWSE)->enabled = editable;
}

int CWelcomeDialog::InitInstallDir() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    if (InstallMode == kModeUpgrade) {
        std::string name;
        helper.ReadPackageProductName(kPatchFolder, name);
        if (!name.empty()) ReplaceFirst(ProductKey, kDefaultProductId, name);
    }
    if (HasWindow()) {
        InstalledValue installed = ReadInstalledValue();
        if (InstallMode == kModeUpgrade || installed.fromDirectory) {
            ShowFolder(installed.Folder(), false);
        } else if (InstallMode == kModeInstall) {
            std::string system;
            if (helper.GetSystemDir(system) != 0 || system.empty()) return 0;
            ShowFolder(std::string(1, system[0]) + ":\\" + m_strDefaultFolder + "\\", true);
        }
    }
    ShowFreeSpace();
    return 1;
}

int CWelcomeDialog::ShowFreeSpace() {
    uint32_t freeMB = 0;
    bool ok = CInstallHelper::Instance()->GetDiskFreeMB(InstallDir, freeMB) == 0;
    m_nFreeSpaceMB = ok ? static_cast<int>(freeMB) : 0;
    if (zv::ui::Control* label = GetDlgItem(IDC_FREE_SPACE)) {
        label->text = ok ? FormatText(IDS_FREE_SPACE, m_nFreeSpaceMB) : std::string(IDS_FREE_SPACE_FAILED);
        label->textColor = m_nFreeSpaceMB < kLowSpaceMB ? std::optional<uint32_t>(kRed) : std::nullopt;
    }
    return ok ? 1 : 0;
}

void CWelcomeDialog::OnBrowse() {
    auto& browse = Sheet()->Hooks().browseFolder;
    if (auto chosen = browse ? browse(std::string(IDS_BROWSE_TITLE)) : std::nullopt) {
        std::string folder = *chosen;
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        if (folder.size() <= 3) folder += m_strDefaultFolder + "\\";
        InstallDir = folder;
        SetControlText(IDC_INSTALL_DIR, folder);
    }
    ShowFreeSpace();
}

void CWelcomeDialog::OnCommand(int id, uint32_t code) {
    if (id == IDC_BROWSE && code == zv::ui::BN_CLICKED) OnBrowse();
}

bool CWelcomeDialog::OnSetActive() {
    Sheet()->SetWizardButtons(zv::ui::PSWIZB_BACK | zv::ui::PSWIZB_NEXT | zv::ui::PSWIZB_CANCEL);
    Sheet()->GetButton(zv::ui::ID_WIZNEXT)->text = std::string(IDS_NEXT);
    return true;
}

intptr_t CWelcomeDialog::OnWizardNext() {
    // An empty folder would become the drive's root, and a drive's root is no install folder.
    const std::string folder = MachineForm(ControlText(IDC_INSTALL_DIR));
    if (folder.empty()) {
        MessageBox(std::string(kTextEmptyInstallDir), ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
        return -1;
    }
    if (IsDriveRoot(folder)) {
        MessageBox(std::string(kTextDriveRootInstallDir), ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
        return -1;
    }
    // What the folder's path and what stands there say against it, before anything is made for it.
    if (const std::string refusal = InstallFolderRefusal(folder); !refusal.empty()) {
        MessageBox(refusal, ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
        return -1;
    }
    const bool upgrade = InstallMode == kModeUpgrade;
    // A new install beside what the folder holds, which is not the product's, is the user's choice.
    const bool asks = !upgrade && !IsProductInstallFolder(folder) && HoldsUserEntries(folder);
    auto* mode = static_cast<CInstallationModeDialog*>(Sheet()->GetPage(kPageMode));
    if (mode->m_bModeChanged == 1) {
        static_cast<CInstallationContentDialog*>(Sheet()->GetPage(kPageContent))->FillComponentTree();
        mode->m_bModeChanged = 0;
    }
    // Only a folder that no other installer works on and no other user can change takes the log, and a run: the page
    // says at once why another does not. One that passes is held for the run from here on, and made where missing, so
    // the log keeps every line of a new install, which empties it.
    const auto take = [&](bool truncate) {
        std::string refusal;
        if (m_folder.Take(folder, truncate, refusal)) return true;
        MessageBox(refusal, ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
        return false;
    };
    if (!take(!upgrade && !asks)) return -1;
    // Asked once no other installer holds the folder, before the log is emptied: Cancel stays on the page and leaves
    // the folder as it was.
    if (asks) {
        if (MessageBox(std::string(kTextFolderHoldsFiles) + folder + std::string(kTextInstallThereAnyway),
                       ApplicationName(),
                       zv::ui::MB_OKCANCEL | zv::ui::MB_ICONQUESTION | zv::ui::MB_DEFBUTTON2) != zv::ui::IDOK) {
            m_folder.Leave();
            return -1;
        }
        if (!take(true)) return -1;
    }
    InstallDir = folder;
    if (upgrade) {
        Sheet()->SetActivePage(kPageUpdate);
        return 1;
    }
    return 0;
}
