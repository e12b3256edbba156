// The uninstall run, which is also the rollback of a failed install or upgrade.
#include "quillset/file_thread.h"
#include "quillset/globals.h"

int CFileThread::UninstallRun() {
    if (m_pOwner) m_pOwner->OnUninstallDone();
    RollbackPending = 0;
    return 0;
}
