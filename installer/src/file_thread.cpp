// The worker's thread and its dispatch to the three runs.
#include <system_error>

#include "quillset/file_thread.h"
#include "quillset/globals.h"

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
