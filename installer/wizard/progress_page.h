// Pages 3 and 5: the progress of a run. Half a second after the page is first shown it ends the
// product's processes, prepares the registry and starts the worker; then it follows the worker's
// messages and, when the worker is finished, moves to the rollback page (a failed run) or to the
// completion page.
#pragma once

#include <memory>
#include <string_view>

#include "property_dialog.h"
#include "quillset/file_thread.h"
#include "quillset/install_sink.h"

class CInstallationContentDialog;
class CInstallationUpdateContentDialog;

inline constexpr int IDC_PROGRESS = 1012;
inline constexpr int IDC_STATUS = 1035;
inline constexpr int IDC_ROLLBACK_NOTE = 1038;
inline constexpr uintptr_t kStartTimer = 2;
inline constexpr uint32_t kStartDelayMs = 500;

// Test hook: the worker's thread cannot be started while set.
void FailWorkerStartForTesting(bool fail);

class CInstallationProgressDialog : public CPropertyDialog, public IInstallSink {
public:
    CInstallationProgressDialog();

    bool OnInitDialog() override;
    bool OnSetActive() override;
    intptr_t OnWizardNext() override;
    bool OnQueryCancel() override;
    void OnTimer(uintptr_t id) override;
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    intptr_t StartWork();
    bool IsRunning() const { return m_bRunning; }

    // What the worker calls, on its thread: each becomes a message that the page handles on the
    // user-interface thread while the worker waits.
    void OnProgressPos(int position) override;
    void OnStatusText(const std::string& text) override;
    void OnWorkFinished() override;
    void OnUninstallDone() override;
    void SetStatusText(const std::string& text) override { OnStatusText(text); }
    void SetPosition(int position) override { OnProgressPos(position); }
    InstallPlan* ContentPlan() override;
    InstallPlan* UpdatePlan() override;

    int m_bDone = 0;
    CInstallationContentDialog* m_pContentPage = nullptr;
    CInstallationUpdateContentDialog* m_pUpdatePage = nullptr;
    std::unique_ptr<CFileThread> m_pThread;

private:
    void Send(uint32_t msg, uintptr_t wparam);
    bool m_bRunning = false;
    std::string_view m_cancelRefusal;  // what Cancel's box says while the run runs: which run it is
};
