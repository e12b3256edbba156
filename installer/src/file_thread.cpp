// The worker's thread, its dispatch to the three runs and the start and end that the install and the upgrade run
// share.
#include <system_error>

#include "product_java_home.h"
#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_folder.h"
#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "run_steps.h"
#include "user_entries.h"
#include "zv/win/registry.h"

CFileThread::~CFileThread() { WaitForEnd(); }

bool CFileThread::Start() {
    if (m_thread.joinable()) return false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CFileThread::WaitForEnd() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

int CFileThread::Run() {
    switch (InstallMode) {
        case kModeInstall:
            InstallRun();
            break;
        case kModeUpgrade:
            UpgradeRun();
            break;
        default:
            UninstallRun();
            break;
    }
    SendProgress(kProgressEnd);
    if (m_pOwner) m_pOwner->OnWorkFinished();
    return 0;
}

void CFileThread::SendProgress(int position) {
    if (m_pOwner) m_pOwner->OnProgressPos(position);
}

void CFileThread::SendStatus(std::string_view text) {
    if (m_pOwner) m_pOwner->OnStatusText(std::string(text));
}

InstallPlan* CFileThread::BeginRun(InstallPlan* (IInstallSink::*plan)(), int position, bool upgrade) {
    if (!m_pOwner) return nullptr;
    SendProgress(position);
    InstallPlan* chosen = (m_pOwner->*plan)();
    if (!chosen) return nullptr;
    RunJournal& journal = RunJournal::Instance();
    RunRefusal.clear();
    FailedPackageList.clear();
    FailedScriptList.clear();
    run_steps::RemoveUnpackedManifest();
    // A run begins only where no other installer works and no earlier run waits to be taken back, its kept copies
    // may be the user's only ones; and only with its record, for its own way back.
    if (journal.Start(InstallDir) != RunJournal::Started::Ready || !journal.Begin(ProductKey, upgrade)) {
        run_steps::RefuseRun();
        return nullptr;
    }
    // What the user had in a folder that the product is not installed in yet stays theirs, as it stands now; in the
    // product's folder, what the product's record says stood there before its first install.
    m_userEntries.clear();
    m_productFolder = IsProductInstallFolder(InstallDir);
    if (!upgrade && !m_productFolder) m_userEntries = ListUserEntries(InstallDir);
    // An installation that an earlier version made did not record the JAVA_HOME it set: where it is known as the
    // product's, the record is made now, before anything else changes, so that the uninstall takes it away.
    if (m_productFolder) AdoptProductJavaHome(InstallDir, StoodBefore());
    // Only a run that begins takes the product's uninstall entry away, once its way back is kept.
    if (journal.WillRemoveKey(zv::win::RootKey::LocalMachine, kUninstallKey))
        CInstallHelper::Instance()->DeleteRegTree(kUninstallKey, zv::win::RootKey::LocalMachine);
    run_steps::PrepareInstallFolder(StoodBefore());
    return chosen;
}

UserEntries CFileThread::StoodBefore() const {
    return m_productFolder ? UserEntries::Read() : UserEntries::Of(m_userEntries);
}

int CFileThread::FinishRun(const InstallPlan& plan, int position, int failed) {
    SendStatus(IDS_REGISTERING_SERVICES);
    run_steps::CreateServiceController();
    SendProgress(position);
    run_steps::RegisterServices(plan.m_services);
    run_steps::RegisterControls(plan.m_ocxFiles);
    run_steps::RemoveRuntimeFolders(StoodBefore());
    if (failed == 0 && !RecordUserEntries(InstallDir, m_userEntries)) failed = -1;
    return run_steps::EndRun(failed);
}
