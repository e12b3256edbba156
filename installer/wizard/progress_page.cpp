/*
 * Runs the installer's worker thread and shows its progress. A one-shot timer leads to StartWork,
 * which settles the mode and texts of the run and starts the thread. The worker reports through
 * the sink methods, which Send turns into messages, and OnMessage updates the controls, offers
 * Finish or moves on to the next page. m_bRunning spans the run and decides whether Cancel is
 * refused; InstallMode, SavedInstallMode and RollbackPending are globals shared with the other
 * pages.
 */
#include "progress_page.h"

#include <atomic>

#include "content_page.h"
#include "installed_product.h"
#include "page_sheet.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "update_page.h"
#include "wizard_texts.h"

using zv::ui::ControlKind;

namespace {
// Atomic, so a test may set it from a thread other than the one that runs StartWork.
std::atomic<bool> failWorkerStart{false};
}

void FailWorkerStartForTesting(bool fail) { failWorkerStart = fail; }

CInstallationProgressDialog::CInstallationProgressDialog() : CPropertyDialog(103, 184) {
    AddControl(ControlKind::Progress, IDC_PROGRESS, "", 116, 62, 176, 15);
    AddStatic(IDC_PROGRESS_TITLE, "", 113, 6, 192, 14);
    AddStatic(IDC_STATUS, "", 123, 89, 153, 27);
    AddStatic(IDC_ROLLBACK_NOTE, "", 115, 28, 93, 19);
}

bool CInstallationProgressDialog::OnInitDialog() {
    zv::ui::Control* bar = GetDlgItem(IDC_PROGRESS);
    bar->rangeMin = 0;
    bar->rangeMax = kProgressEnd;
    bar->position = 0;
    SetTimer(kStartTimer, kStartDelayMs);
    return true;
}

void CInstallationProgressDialog::OnTimer(uintptr_t id) {
    if (id != kStartTimer) return;
    // The timer is stopped before the work begins, so that it cannot fire again and start a second
    // worker.
    KillTimer(kStartTimer);
    StartWork();
}

intptr_t CInstallationProgressDialog::StartWork() {
    zv::ui::PropertySheet* sheet = Sheet();
    if (!sheet) return -1;
    sheet->GetButton(zv::ui::ID_WIZNEXT)->enabled = false;
    sheet->GetButton(zv::ui::ID_WIZBACK)->enabled = false;
    SetControlText(IDC_STATUS, IDS_CLOSING_PROCESSES);
    CInstallHelper& helper = *CInstallHelper::Instance();
    // The privilege comes first, since it lets the installer open and end processes that run under
    // other accounts.
    helper.EnableDebugPrivilege();
    helper.KillProductProcesses();

    // A rollback runs as an uninstall, so the mode the user chose is saved before InstallMode is
    // overwritten. With an upgrade pending rollback, SavedInstallMode stays kModeUpgrade and still
    // selects the upgrade's titles below.
    SavedInstallMode = InstallMode;
    if (RollbackPending) InstallMode = kModeUninstall;
    if (InstallMode == kModeUninstall) {
        InstallLog.Close();
        if (RollbackPending) {
            const bool upgrade = SavedInstallMode == kModeUpgrade;
            SetControlText(IDC_PROGRESS_TITLE, upgrade ? IDS_TITLE_UPGRADING : IDS_TITLE_INSTALLING);
            SetControlText(IDC_ROLLBACK_NOTE, upgrade ? kTextUpgradeRollingBack : IDS_ROLLING_BACK);
            m_cancelRefusal = kTextCancelDuringRollback;
        } else {
            SetControlText(IDC_PROGRESS_TITLE, IDS_TITLE_UNINSTALLING);
            m_cancelRefusal = kTextCancelDuringUninstall;
        }
    } else {
        // The run takes the product's uninstall entry away once it may begin.
        const bool upgrade = InstallMode == kModeUpgrade;
        SetControlText(IDC_PROGRESS_TITLE, upgrade ? IDS_TITLE_UPGRADING : IDS_TITLE_INSTALLING);
        m_cancelRefusal = upgrade ? kTextCancelDuringUpgrade : kTextCancelDuringRun;
        m_pContentPage = static_cast<CInstallationContentDialog*>(sheet->GetPage(kPageContent));
        m_pUpdatePage = static_cast<CInstallationUpdateContentDialog*>(sheet->GetPage(kPageUpdate));
    }

    m_pThread = std::make_unique<CFileThread>();
    m_pThread->SetOwner(this);
    // The worker may send at once, but its messages are handled on this thread after StartWork
    // returns, so WM_INSTALL_FINISHED cannot clear m_bRunning before it is set here. If the start
    // fails, m_bRunning is false and OnQueryCancel lets the wizard close.
    m_bRunning = !failWorkerStart && m_pThread->Start();
    if (!m_bRunning) {
        // Nothing runs: say so and leave Cancel to end the wizard.
        SetControlText(IDC_STATUS, kTextWorkerNotStarted);
        MessageBox(std::string(kTextWorkerNotStarted), ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONERROR);
    }
    return 0;
}

bool CInstallationProgressDialog::OnSetActive() {
    zv::ui::PropertySheet* sheet = Sheet();
    sheet->SetWizardButtons(zv::ui::PSWIZB_CANCEL);
    zv::ui::Control* next = sheet->GetButton(zv::ui::ID_WIZNEXT);
    next->text = std::string(InstallMode == kModeUninstall ? IDS_UNINSTALL : IDS_INSTALL);
    // Also reached from OnMessage once WM_UNINSTALL_DONE has set m_bDone; Finish then replaces the
    // buttons and caption set above.
    if (m_bDone == 1) {
        sheet->SetWizardButtons(zv::ui::PSWIZB_FINISH);
        next->enabled = true;
        next->text = std::string(IDS_FINISH);
    }
    return true;
}

intptr_t CInstallationProgressDialog::OnWizardNext() {
    Sheet()->SetActivePage(RollbackPending ? kPageRollback : kPageComplete);
    return 0;
}

bool CInstallationProgressDialog::OnQueryCancel() {
    if (!m_bRunning) return true;
    // Ending the program now would leave a half-written installation without its rollback.
    MessageBox(std::string(m_cancelRefusal), ApplicationName(), zv::ui::MB_OK | zv::ui::MB_ICONWARNING);
    return false;
}

intptr_t CInstallationProgressDialog::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    zv::ui::Control* bar = GetDlgItem(IDC_PROGRESS);
    switch (msg) {
        case WM_INSTALL_PROGRESS: {
            // The signed cast undoes the one in OnProgressPos, so -1 arrives as -1. A position
            // outside 0 to kProgressEnd is ignored and the bar stays where it was.
            int position = static_cast<int>(static_cast<intptr_t>(wparam));
            if (bar && position >= bar->rangeMin && position <= bar->rangeMax) bar->position = position;
            return 0;
        }
        case WM_INSTALL_STATUS:
            SetControlText(IDC_STATUS, *reinterpret_cast<const std::string*>(wparam));
            return 0;
        case WM_UNINSTALL_DONE:
            if (bar) {
                m_bDone = 1;
                OnSetActive();
            }
            return 0;
        case WM_INSTALL_FINISHED:
            // Cleared before the page changes, so that Cancel is no longer refused once the worker
            // has finished.
            m_bRunning = false;
            return bar ? OnWizardNext() : 0;
        default:
            return 0;
    }
}

void CInstallationProgressDialog::Send(uint32_t msg, uintptr_t wparam) { Sheet()->Queue().Send(this, msg, wparam, 0); }

void CInstallationProgressDialog::OnProgressPos(int position) {
    Send(WM_INSTALL_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(position)));
}

void CInstallationProgressDialog::OnStatusText(const std::string& text) {
    // Only the address of the text travels, so it must stay alive until the message is handled;
    // the worker waits in Send for that long.
    Send(WM_INSTALL_STATUS, reinterpret_cast<uintptr_t>(&text));
}

void CInstallationProgressDialog::OnWorkFinished() { Send(WM_INSTALL_FINISHED, 0); }

void CInstallationProgressDialog::OnUninstallDone() { Send(WM_UNINSTALL_DONE, 0); }

// Null until StartWork has looked the page up, which it does for an install or upgrade but not for
// an uninstall or rollback. The worker must allow for null here and in UpdatePlan.
InstallPlan* CInstallationProgressDialog::ContentPlan() { return m_pContentPage ? &m_pContentPage->m_plan : nullptr; }

InstallPlan* CInstallationProgressDialog::UpdatePlan() { return m_pUpdatePage ? &m_pUpdatePage->m_plan : nullptr; }
