/*
 * Drives a wizard: button presses ask the active page's handler, whose answer decides whether the
 * sheet moves or ends. SetActivePage creates a page's window on first use and then activates it.
 * Pump runs the queued messages first and then the due timers, all on the calling thread. Button
 * flags travel through that same queue, so they change nothing until a pump handles them. Pages
 * are kept as plain pointers and must stay alive while the sheet uses them.
 */
#include "zv/ui/property_sheet.h"

#include <vector>

namespace zv::ui {

PropertySheet::PropertySheet(std::string caption, const Clock& clock) : caption_(std::move(caption)), clock_(clock) {
    buttons_.emplace_back(ID_WIZBACK, ControlKind::Button, "< 上一步(B)", Rect{});
    buttons_.emplace_back(ID_WIZNEXT, ControlKind::Button, "下一步(N) >", Rect{});
    buttons_.emplace_back(ID_WIZFINISH, ControlKind::Button, "完成", Rect{});
    buttons_.emplace_back(ID_CANCEL, ControlKind::Button, "取消", Rect{});
    // Applied directly rather than posted, so the buttons are right before the first pump; Finish
    // starts hidden.
    ApplyWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
}

PropertySheet::~PropertySheet() { queue_.Close(); }

void PropertySheet::AddPage(PropertyPage* page) { pages_.push_back(page); }

PropertyPage* PropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

bool PropertySheet::SetActivePage(int index) {
    PropertyPage* page = GetPage(index);
    if (!page) return false;
    // Set before the page's handlers run, so they already see their own page as the active one.
    active_ = index;
    if (!page->HasWindow()) page->CreateWindow(this);
    page->OnSetActive();
    return true;
}

void PropertySheet::Start(int firstPage) { SetActivePage(firstPage); }

// Only posts, with the flags in lparam, so the buttons themselves are touched by the pumping
// thread alone.
void PropertySheet::SetWizardButtons(uint32_t flags) { queue_.Post(this, PSM_SETWIZBUTTONS, 0, flags); }

void PropertySheet::ApplyWizardButtons(uint32_t flags) {
    Control* back = GetButton(ID_WIZBACK);
    Control* next = GetButton(ID_WIZNEXT);
    Control* finish = GetButton(ID_WIZFINISH);
    back->enabled = (flags & PSWIZB_BACK) != 0;
    // For example, PSWIZB_BACK | PSWIZB_DISABLEDFINISH (0x09) enables Back, hides Next and shows
    // Finish disabled.
    bool finishing = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    finish->visible = finishing;
    finish->enabled = (flags & PSWIZB_FINISH) != 0;
    next->visible = !finishing;
    if (!finishing) next->enabled = (flags & PSWIZB_NEXT) != 0;
}

void PropertySheet::SetFinishText(const std::string& text) {
    Control* finish = GetButton(ID_WIZFINISH);
    finish->text = text;
    finish->visible = true;
    finish->enabled = true;
    GetButton(ID_WIZBACK)->visible = false;
    GetButton(ID_WIZNEXT)->visible = false;
}

Control* PropertySheet::GetButton(int id) {
    for (Control& button : buttons_)
        if (button.id == id) return &button;
    return nullptr;
}

void PropertySheet::Move(int step) {
    int target = active_ + step;
    // Stepping before the first page or past the last finds no page, and the sheet stays where it
    // is.
    if (GetPage(target)) SetActivePage(target);
}

void PropertySheet::PressButton(int id) {
    Control* button = GetButton(id);
    PropertyPage* page = GetActivePage();
    if (!button || !button->visible || !button->enabled || !page || IsEnded()) return;
    switch (id) {
        case ID_WIZBACK:
            if (page->OnWizardBack() == 0) Move(-1);
            break;
        case ID_WIZNEXT:
            // Move counts from active_ as the handler leaves it: if the handler switches from page
            // 2 to 4 and returns 0, the sheet lands on 5.
            if (page->OnWizardNext() == 0) Move(1);
            break;
        case ID_WIZFINISH:
            if (page->OnWizardFinish()) End(ID_WIZFINISH);
            break;
        case ID_CANCEL:
            if (page->OnQueryCancel()) End(ID_CANCEL);
            break;
    }
}

void PropertySheet::End(int result) {
    // The first result stands; later calls change nothing.
    if (!result_) result_ = result;
}

void PropertySheet::SetMessageBoxLabels(std::string ok, std::string cancel) {
    okLabel_ = std::move(ok);
    cancelLabel_ = std::move(cancel);
}

void PropertySheet::SetTimer(Window* target, uintptr_t id, uint32_t intervalMs) {
    // Setting an existing target and id again replaces its interval and restarts its wait.
    timers_[{target, id}] = Timer{intervalMs, clock_.NowMs() + intervalMs};
}

void PropertySheet::KillTimer(Window* target, uintptr_t id) { timers_.erase({target, id}); }

size_t PropertySheet::Pump() {
    size_t handled = queue_.Pump();
    uint64_t now = clock_.NowMs();
    // Keys are collected first because a handler may set or kill timers, which would upset a loop
    // running over timers_ itself.
    std::vector<std::pair<Window*, uintptr_t>> due;
    for (const auto& [key, timer] : timers_)
        if (timer.due <= now) due.push_back(key);
    for (const auto& key : due) {
        auto it = timers_.find(key);
        // Killed by an earlier timer's handler, or handled meanwhile by a pass inside a box that a handler showed.
        if (it == timers_.end() || it->second.due > now) continue;
        // Moved on before the handler runs, so a nested Pump does not fire it again for the same
        // due time. Counting from now drops missed ticks: with interval 100, due 1000 and now
        // 1350, it fires once and is next due at 1450.
        it->second.due = now + it->second.interval;
        key.first->HandleMessage(WM_TIMER, key.second, 0);
        ++handled;
    }
    return handled;
}

std::optional<uint64_t> PropertySheet::NextTimerDue() const {
    std::optional<uint64_t> next;
    // The map is ordered by target and id, not by time, so every timer is looked at.
    for (const auto& [key, timer] : timers_)
        if (!next || timer.due < *next) next = timer.due;
    return next;
}

intptr_t PropertySheet::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == PSM_SETWIZBUTTONS) ApplyWizardButtons(static_cast<uint32_t>(lparam));
    return 0;
}

}  // namespace zv::ui
