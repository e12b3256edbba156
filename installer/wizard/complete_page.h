// Page 4: how the run ended and the files whose copy failed; Finish starts the follow-up work: the
// database and viewer start scripts after a new install, the installer again when patches wait,
// the uninstaller's removal after an uninstall run by it.
#pragma once

#include <string>

#include "property_dialog.h"

inline constexpr int IDC_FAILED_FILES = 1033;
inline constexpr int IDC_RESULT = 1034;
inline constexpr uint32_t kStartScriptTimeoutMs = 20000;

class CInstallationCompleteDialog : public CPropertyDialog {
public:
    CInstallationCompleteDialog();

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnWizardFinish() override;

    void RunStartScript(const std::string& pattern, const std::string& script, std::string_view message,
                        const char* parameters);
    void DeleteSelf();
};

// The lines of the batch file that removes the uninstaller once its process (by id) has ended.
std::string SelfDeleteScript(const std::string& modulePath, int processId);
