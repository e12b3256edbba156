// What the worker tells the progress page: the four messages of a run and the extraction's direct
// updates of the status line and the bar. The page also hands the worker the plans it runs.
#pragma once

#include <cstdint>
#include <string>

#include "quillset/extract_progress.h"
#include "quillset/install_plan.h"

// Message numbers, for a page that queues the calls as window messages.
inline constexpr uint32_t WM_INSTALL_PROGRESS = 0x401;  // position 0 to 20
inline constexpr uint32_t WM_INSTALL_STATUS = 0x402;    // status text
inline constexpr uint32_t WM_INSTALL_FINISHED = 0x403;  // once, after the run and position 20
inline constexpr uint32_t WM_UNINSTALL_DONE = 0x404;    // once, the uninstall run's last message

inline constexpr int kProgressEnd = 20;

// Every call is made on the worker thread and is synchronous: the worker goes on only when the
// page has handled it, so a text passed by reference needs to live only for the call. The page
// must not wait for the worker inside a handler (the worker is waiting for the handler).
class IInstallSink : public IExtractProgress {
public:
    virtual void OnProgressPos(int position) = 0;            // WM_INSTALL_PROGRESS
    virtual void OnStatusText(const std::string& text) = 0;  // WM_INSTALL_STATUS
    virtual void OnWorkFinished() = 0;                       // WM_INSTALL_FINISHED
    virtual void OnUninstallDone() = 0;                      // WM_UNINSTALL_DONE

    // The content page's plan (new install) and the update page's plan (upgrade); null when the
    // page has none. The worker reads them, and adds the help link to the content plan.
    virtual InstallPlan* ContentPlan() = 0;
    virtual InstallPlan* UpdatePlan() = 0;
};
