// The installer's application: builds the sheet and its seven pages, runs the wizard, and when
// the wizard has closed stops the workers (their messages find the queue closed) before the pages go.
#pragma once

#include <functional>
#include <memory>

#include "complete_page.h"
#include "content_page.h"
#include "mode_page.h"
#include "page_sheet.h"
#include "progress_page.h"
#include "update_page.h"
#include "welcome_page.h"

class CInstallApp {
public:
    explicit CInstallApp(const zv::ui::Clock& clock);
    ~CInstallApp();
    CInstallApp(const CInstallApp&) = delete;
    CInstallApp& operator=(const CInstallApp&) = delete;

    // Builds the wizard and runs it with `run` (the window, or a test), then stops. Always false:
    // the program ends when the wizard closes.
    bool InitInstance(const std::function<void(CPageSheet&)>& run);

    // The sheet with its pages, not yet started (the runner starts it once its dialogs are in place).
    void Build();
    CPageSheet& Sheet() { return *m_sheet; }
    // Closes the sheet's queue, so that a worker still sending goes on, and waits for the workers.
    void StopWorkers();

    CInstallationModeDialog m_modePage;
    CWelcomeDialog m_pathPage;
    CInstallationContentDialog m_contentPage;
    CInstallationProgressDialog m_progressPage;
    CInstallationCompleteDialog m_completePage;
    CInstallationProgressDialog m_rollbackPage;
    CInstallationUpdateContentDialog m_updatePage;

private:
    const zv::ui::Clock& m_clock;
    std::unique_ptr<CPageSheet> m_sheet;
};
