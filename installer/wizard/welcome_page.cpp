#include "welcome_page.h"

#include "content_page.h"
#include "folder_choice.h"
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
// The question names no more of the user's files than this.
constexpr size_t kNamesAsked = 10;

// The question before a new install into a folder that holds anything: the folder, the user's files there that the
// install writes over, and the user's install log, which it keeps and appends to.
std::string FolderQuestion(const std::string& folder, const FolderFindings& found) {
    const std::vector<std::string>& names = found.productNames;
    std::string question = std::string(kTextFolderHoldsFiles) + folder;
    if (!names.empty()) {
        question += kTextFilesWrittenOver;
        for (size_t i = 0; i < names.size() && i < kNamesAsked; ++i) question += (i ? " " : "") + names[i];
        if (names.size() > kNamesAsked) question += kTextAndMore;
    }
    if (found.usersLog) question += std::string(kTextLogAppended) + std::string(kInstallLogName);
    return question + std::string(kTextInstallThereAnyway);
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
    m_recorded = !editable;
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
    const auto refuse = [&](const std::string& refusal) {
        MessageBox(refusal, ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
        return -1;
    };
    // The installed product's folder is taken as it was recorded; a folder typed is taken in the machine's form.
    const std::string shown = ControlText(IDC_INSTALL_DIR);
    const bool recorded = m_recorded && !shown.empty();
    const std::string folder = recorded ? (shown.back() == '\\' ? shown : shown + '\\') : MachineForm(shown);
    // An empty folder would become the drive's root, and a drive's root is no install folder, however it is spelled.
    if (folder.empty()) return refuse(std::string(kTextEmptyInstallDir));
    if (IsDriveRoot(recorded ? MachineForm(folder) : folder)) return refuse(std::string(kTextDriveRootInstallDir));
    // What the folder's path and what stands there say against it, before anything is made for it.
    if (const std::string refusal = InstallFolderRefusal(folder, !recorded); !refusal.empty()) return refuse(refusal);
    if (LiesInSetupFolder(folder)) return refuse(std::string(kTextSetupFolderInstallDir));
    const bool upgrade = InstallMode == kModeUpgrade;
    // A new install beside what the folder holds, which is not the product's, is the user's choice.
    const FolderFindings found = upgrade || IsProductInstallFolder(folder) ? FolderFindings() : FindInFolder(folder);
    const bool asks = found.holdsFiles;
    auto* mode = static_cast<CInstallationModeDialog*>(Sheet()->GetPage(kPageMode));
    if (mode->m_bModeChanged == 1) {
        static_cast<CInstallationContentDialog*>(Sheet()->GetPage(kPageContent))->FillComponentTree();
        mode->m_bModeChanged = 0;
    }
    // Only a folder that no other installer works on and no other user can change takes the log, and a run: the page
    // says at once why another does not. One that passes is held for the run from here on, and made where missing; a
    // log found there keeps its bytes until the run begins.
    if (std::string refusal; !m_folder.Take(folder, refusal)) {
        MessageBox(refusal, ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
        return -1;
    }
    // Asked once no other installer holds the folder: Cancel stays on the page and leaves the folder as it was.
    if (asks && MessageBox(FolderQuestion(folder, found), ApplicationName(),
                           zv::ui::MB_OKCANCEL | zv::ui::MB_ICONQUESTION | zv::ui::MB_DEFBUTTON2) != zv::ui::IDOK) {
        m_folder.Leave();
        return -1;
    }
    InstallDir = folder;
    if (upgrade) {
        Sheet()->SetActivePage(kPageUpdate);
        return 1;
    }
    return 0;
}
