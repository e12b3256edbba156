// One page of a wizard: a dialog template of controls, the page's window made from it the first
// time the sheet shows the page, and the handlers that the program's page classes override.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zv/ui/control.h"
#include "zv/ui/message_queue.h"

namespace zv::ui {

class PropertySheet;

inline constexpr uint32_t BN_CLICKED = 0;

class PropertyPage : public Window {
public:
    PropertyPage(int templateId, int widthDu, int heightDu);

    int TemplateId() const { return templateId_; }
    int WidthDu() const { return widthDu_; }
    int HeightDu() const { return heightDu_; }

    // The template, declared by the page class before the window exists.
    Control& AddTemplateControl(Control control);

    bool HasWindow() const { return hasWindow_; }
    // The control with the id, or null without a window or for an unknown id.
    Control* GetDlgItem(int id);
    const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
    // A control created while the page runs (it needs the window).
    Control* CreateControl(Control control);
    // Marks a radio button and unmarks the others of its group, as a click does.
    void CheckRadioButton(int id);

    PropertySheet* GetParentSheet() const { return sheet_; }
    void SetTimer(uintptr_t id, uint32_t intervalMs);
    void KillTimer(uintptr_t id);
    int MessageBox(const std::string& text, const std::string& caption, uint32_t type);

    // Input from the view or a test.
    void ClickControl(int id);
    void TypeText(int id, const std::string& text);

    // Handlers.
    virtual bool OnInitDialog() { return true; }
    virtual bool OnSetActive() { return true; }
    virtual intptr_t OnWizardNext() { return 0; }
    virtual intptr_t OnWizardBack() { return 0; }
    virtual bool OnWizardFinish() { return true; }
    virtual bool OnQueryCancel() { return true; }
    virtual void OnCommand(int id, uint32_t code) {}
    virtual void OnTimer(uintptr_t id) {}
    virtual intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) { return 0; }

    intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

private:
    friend class PropertySheet;
    void CreateWindow(PropertySheet* sheet);
    std::vector<Control*> RadioGroupOf(int id);

    int templateId_;
    int widthDu_;
    int heightDu_;
    std::vector<Control> template_;
    std::vector<std::unique_ptr<Control>> controls_;
    bool hasWindow_ = false;
    PropertySheet* sheet_ = nullptr;
};

}  // namespace zv::ui
