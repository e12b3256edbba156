/*
 * Runs the wizard's sheet by hand inside a test. Start builds the application and opens its sheet,
 * and the other methods act on that sheet, so Start has to come first.
 */
#include "wizard_driver.h"

#include <chrono>

CInstallApp& WizardDriver::Start() {
    app_ = std::make_unique<CInstallApp>(clock_);
    app_->Build();
    // The script is in place before the sheet starts, so it can answer a box raised while the
    // first page opens.
    app_->Sheet().Hooks() = dialogs_.Hooks();
    app_->Sheet().Start(kPageMode);
    app_->Sheet().Pump();
    return *app_;
}

bool WizardDriver::PumpUntil(const std::function<bool()>& condition) {
    // The limit is real time because the worker runs on a real thread, while clock_ moves only by
    // Advance.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        app_->Sheet().Queue().WaitForMessage(5);
        clock_.Advance(50);
        app_->Sheet().Pump();
    }
    return true;
}

void WizardDriver::Press(int button) {
    app_->Sheet().Pump();
    app_->Sheet().PressButton(button);
    app_->Sheet().Pump();
}

std::string WizardDriver::Button(int id) {
    const zv::ui::Control* button = app_->Sheet().GetButton(id);
    return button->text + (button->visible ? "" : "(hidden)") + (button->enabled ? "" : "(off)");
}

std::string WizardDriver::Text(int page, int control) {
    const zv::ui::Control* c = app_->Sheet().GetPage(page)->GetDlgItem(control);
    return c ? c->text : "<none>";
}
