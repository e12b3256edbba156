/*
 * Owns the wizard from building its sheet to stopping its workers; the pages are members and the
 * sheet gets only pointers to them, so they must outlive its use.
 */
#include "install_app.h"

#include "quillset/globals.h"
#include "wizard_texts.h"

CInstallApp::CInstallApp(const zv::ui::Clock& clock) : m_clock(clock) {}

CInstallApp::~CInstallApp() { StopWorkers(); }

void CInstallApp::Build() {
    m_sheet = std::make_unique<CPageSheet>(std::string(IDS_SHEET_CAPTION), m_clock);
    if (!theProductConfig.NameEng.empty()) m_pathPage.m_strDefaultFolder = theProductConfig.NameEng;
    for (zv::ui::PropertyPage* page :
         std::initializer_list<zv::ui::PropertyPage*>{&m_modePage, &m_pathPage, &m_contentPage, &m_progressPage,
                                                      &m_completePage, &m_rollbackPage, &m_updatePage})
        m_sheet->AddPage(page);
}

// Runs after the wizard and again from the destructor; before Build there is no sheet and so
// nothing to stop.
void CInstallApp::StopWorkers() {
    if (!m_sheet) return;
    m_sheet->Queue().Close();
    for (CInstallationProgressDialog* page : {&m_progressPage, &m_rollbackPage})
        if (page->m_pThread) page->m_pThread->WaitForEnd();
}

bool CInstallApp::InitInstance(const std::function<void(CPageSheet&)>& run) {
    Build();
    run(*m_sheet);
    StopWorkers();
    return false;
}
