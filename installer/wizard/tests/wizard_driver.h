// The wizard as a test drives it: the application built on a clock the test moves, message boxes and the folder
// browser answered by a script.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "install_app.h"
#include "zv/ui/clock.h"
#include "zv/ui/dialogs.h"

class WizardDriver {
public:
    CInstallApp& Start();
    // Handles messages and moves the clock until the condition holds; false after 20 s.
    bool PumpUntil(const std::function<bool()>& condition);
    // A press as the user makes it: after the loop has handled what was waiting, and before it goes on.
    void Press(int button);
    int Page() { return app_->Sheet().GetActiveIndex(); }
    // "caption" of a sheet button, with "(off)" when disabled and "(hidden)" when hidden.
    std::string Button(int id);
    std::string Text(int page, int control);

    zv::ui::ManualClock clock_;
    zv::ui::ScriptedDialogs dialogs_;
    std::unique_ptr<CInstallApp> app_;
};
