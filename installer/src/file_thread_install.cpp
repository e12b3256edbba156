// The new-install run.
#include "quillset/file_thread.h"

int CFileThread::InstallRun() {
    if (!m_pOwner) return -1;
    m_pOwner->OnProgressPos(1);
    if (!m_pOwner->ContentPlan()) return -1;
    return 0;
}
