/*
 * Turns a page's template into live controls and passes input and messages to the virtual
 * handlers. The sheet calls CreateWindow once it first shows the page; until then control lookups
 * give null and input has no effect. Clicks become WM_COMMAND messages that go straight through
 * HandleMessage, while timers and message boxes are passed on to the sheet.
 */
#include "zv/ui/property_page.h"

#include "zv/ui/property_sheet.h"

namespace zv::ui {

PropertyPage::PropertyPage(int templateId, int widthDu, int heightDu)
    : templateId_(templateId), widthDu_(widthDu), heightDu_(heightDu) {}

// The returned reference holds only until the next call, because push_back may move the stored
// controls.
Control& PropertyPage::AddTemplateControl(Control control) {
    template_.push_back(std::move(control));
    return template_.back();
}

void PropertyPage::CreateWindow(PropertySheet* sheet) {
    sheet_ = sheet;
    for (const Control& control : template_) controls_.push_back(std::make_unique<Control>(control));
    // Set before OnInitDialog, since GetDlgItem and CreateControl return null without it and the
    // handler could not reach its controls.
    hasWindow_ = true;
    OnInitDialog();
}

Control* PropertyPage::GetDlgItem(int id) {
    if (!hasWindow_ || id == IDC_STATIC) return nullptr;
    for (auto& control : controls_)
        if (control->id == id) return control.get();
    return nullptr;
}

Control* PropertyPage::CreateControl(Control control) {
    if (!hasWindow_) return nullptr;
    // Each control has its own allocation, so pointers already handed out stay valid when the
    // vector grows.
    controls_.push_back(std::make_unique<Control>(std::move(control)));
    return controls_.back().get();
}

std::vector<Control*> PropertyPage::RadioGroupOf(int id) {
    // A group is a run of radio buttons in creation order; a button marked as group start opens a new one.
    std::vector<Control*> group;
    bool found = false;
    for (auto& control : controls_) {
        bool radio = control->kind == ControlKind::Radio;
        // With radios 1 (start), 2, 3 (start) and 4 in order, a search for 2 collects 1 and 2 and
        // stops at 3. Any other kind of control ends a run too.
        if (!radio || control->groupStart) {
            if (found) break;
            group.clear();
        }
        if (radio) group.push_back(control.get());
        if (radio && control->id == id) found = true;
    }
    // Without a match, group may still hold the last run seen, so an empty list is returned
    // instead.
    return found ? group : std::vector<Control*>{};
}

void PropertyPage::CheckRadioButton(int id) {
    for (Control* control : RadioGroupOf(id)) control->checked = control->id == id;
}

void PropertyPage::SetTimer(uintptr_t id, uint32_t intervalMs) {
    if (sheet_) sheet_->SetTimer(this, id, intervalMs);
}

void PropertyPage::KillTimer(uintptr_t id) {
    if (sheet_) sheet_->KillTimer(this, id);
}

int PropertyPage::MessageBox(const std::string& text, const std::string& caption, uint32_t type) {
    // A page without a sheet, or a sheet without a hook, behaves as if the user had pressed OK.
    if (!sheet_ || !sheet_->Hooks().messageBox) return IDOK;
    return sheet_->Hooks().messageBox(MessageBoxRequest{text, caption, type, sheet_->OkLabel(), sheet_->CancelLabel()});
}

void PropertyPage::ClickControl(int id) {
    Control* control = GetDlgItem(id);
    if (!control || !control->visible || !control->enabled) return;
    // The marks change before the command is sent, so OnCommand already sees the new choice.
    if (control->kind == ControlKind::Radio) CheckRadioButton(id);
    // The id goes in the low 16 bits and the code above it, as HandleMessage unpacks them: id 1000
    // with BN_CLICKED gives 1000.
    if (control->kind == ControlKind::Radio || control->kind == ControlKind::Button)
        HandleMessage(WM_COMMAND, static_cast<uintptr_t>(id) | (uintptr_t{BN_CLICKED} << 16), 0);
}

void PropertyPage::TypeText(int id, const std::string& text) {
    Control* control = GetDlgItem(id);
    if (!control || control->kind != ControlKind::Edit || !control->enabled || control->readOnly) return;
    // No command is sent, so the page finds the new text only when it reads the control.
    control->text = text;
}

intptr_t PropertyPage::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    switch (msg) {
        case WM_TIMER:
            OnTimer(wparam);
            return 0;
        case WM_COMMAND:
            OnCommand(static_cast<int>(wparam & 0xFFFF), static_cast<uint32_t>((wparam >> 16) & 0xFFFF));
            return 0;
        default:
            return OnMessage(msg, wparam, lparam);
    }
}

}  // namespace zv::ui
