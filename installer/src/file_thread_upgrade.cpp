// The upgrade run.
#include "quillset/file_thread.h"

int CFileThread::UpgradeRun() {
    if (!m_pOwner) return -1;
    m_pOwner->OnProgressPos(1);
    if (!m_pOwner->UpdatePlan()) return -1;
    return 0;
}
