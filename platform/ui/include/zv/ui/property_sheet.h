// A property sheet in wizard mode: pages in index order, the current page, the Back, Next,
// Finish and Cancel buttons, and the loop that handles messages and timers on the user-interface
// thread. Next and Back ask the current page: 0 moves one page on (or back) from the page that is
// current after the handler, -1 stays, any other value names no page and the sheet stays where the
// handler left it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zv/ui/clock.h"
#include "zv/ui/control.h"
#include "zv/ui/dialogs.h"
#include "zv/ui/message_queue.h"
#include "zv/ui/property_page.h"

namespace zv::ui {

inline constexpr uint32_t PSWIZB_BACK = 0x01;
inline constexpr uint32_t PSWIZB_NEXT = 0x02;
inline constexpr uint32_t PSWIZB_FINISH = 0x04;
inline constexpr uint32_t PSWIZB_DISABLEDFINISH = 0x08;
inline constexpr uint32_t PSWIZB_CANCEL = 0x10;

inline constexpr int ID_WIZBACK = 0x3023;
inline constexpr int ID_WIZNEXT = 0x3024;
inline constexpr int ID_WIZFINISH = 0x3025;
inline constexpr int ID_CANCEL = 2;

inline constexpr uint32_t PSM_SETWIZBUTTONS = WM_USER + 112;

class PropertySheet : public Window {
public:
    PropertySheet(std::string caption, const Clock& clock);
    ~PropertySheet() override;

    const std::string& Caption() const { return caption_; }
    void SetIconPath(std::string path) { iconPath_ = std::move(path); }
    const std::string& IconPath() const { return iconPath_; }

    void AddPage(PropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return active_; }
    PropertyPage* GetActivePage() const { return GetPage(active_); }
    // Makes the page current: its window is made (and initialised) the first time, then it is activated.
    bool SetActivePage(int index);
    void Start(int firstPage);

    // Posted to the sheet, as the pages do it: takes effect when the loop handles it.
    void SetWizardButtons(uint32_t flags);
    // Shows the Finish button with this caption, hides Back and Next.
    void SetFinishText(const std::string& text);
    Control* GetButton(int id);
    const std::vector<Control>& Buttons() const { return buttons_; }

    // Input from the view or a test: a press of Back, Next, Finish or Cancel.
    void PressButton(int id);
    bool IsEnded() const { return result_.has_value(); }
    int Result() const { return result_.value_or(0); }
    void End(int result);

    MessageQueue& Queue() { return queue_; }
    const Clock& GetClock() const { return clock_; }
    DialogHooks& Hooks() { return hooks_; }
    // The captions of the OK and Cancel buttons of the pages' message boxes.
    void SetMessageBoxLabels(std::string ok, std::string cancel);
    const std::string& OkLabel() const { return okLabel_; }
    const std::string& CancelLabel() const { return cancelLabel_; }

    void SetTimer(Window* target, uintptr_t id, uint32_t intervalMs);
    void KillTimer(Window* target, uintptr_t id);
    // Handles waiting messages, then the timers that are due; returns how many were handled. A handler may pump again
    // (the loop of a box it shows): each message and each due timer is still handled once.
    size_t Pump();
    // When the next timer is due (clock time), if any.
    std::optional<uint64_t> NextTimerDue() const;

    intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

private:
    void Move(int step);
    void ApplyWizardButtons(uint32_t flags);

    std::string caption_;
    std::string iconPath_;
    const Clock& clock_;
    std::vector<PropertyPage*> pages_;
    int active_ = -1;
    std::vector<Control> buttons_;
    std::optional<int> result_;
    MessageQueue queue_;
    DialogHooks hooks_;
    std::string okLabel_, cancelLabel_;
    struct Timer {
        uint32_t interval;
        uint64_t due;
    };
    std::map<std::pair<Window*, uintptr_t>, Timer> timers_;
};

}  // namespace zv::ui
