/*
 * Drives wizard sheets by pressing buttons, moving a manual clock and pumping the sheet's queue,
 * then checks what the pages were told. A fixture owns the clock, the sheet and the pages and
 * starts on page 0; tests swap a page's handlers to steer the outcome. Button presses take effect
 * at once, while wizard button changes and timers wait for a Pump, so those tests pump before they
 * look.
 */
#include "zv/ui/property_sheet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace zv::ui {
namespace {

// A page whose handlers a test sets; it records what the sheet called.
struct TestPage : PropertyPage {
    explicit TestPage(int id) : PropertyPage(id, 316, 183) {
        // This goes into the page's template; GetDlgItem finds the control once the page has its
        // window.
        AddTemplateControl(Control(1002, ControlKind::Static, "title", Rect{113, 6, 160, 14}));
    }
    std::function<intptr_t()> next = [] { return 0; };
    std::function<intptr_t()> back = [] { return 0; };
    std::function<void(uintptr_t)> timer = [](uintptr_t) {};
    int inits = 0, activations = 0;
    std::vector<int> commands;

    bool OnInitDialog() override { return ++inits, true; }
    bool OnSetActive() override { return ++activations, true; }
    intptr_t OnWizardNext() override { return next(); }
    intptr_t OnWizardBack() override { return back(); }
    void OnTimer(uintptr_t id) override { timer(id); }
    void OnCommand(int id, uint32_t code) override { commands.push_back(id); }
};

// The clock is declared first because the sheet is built on it. The sheet gets bare pointers to
// the pages; holding them by unique_ptr keeps their addresses stable while the vector grows.
struct Wizard {
    ManualClock clock;
    PropertySheet sheet{"caption", clock};
    std::vector<std::unique_ptr<TestPage>> pages;
    explicit Wizard(int count) {
        for (int i = 0; i < count; ++i) {
            pages.push_back(std::make_unique<TestPage>(100 + i));
            sheet.AddPage(pages.back().get());
        }
        sheet.Start(0);
    }
};

TEST(PropertySheet, NextAndBackFollowTheHandlersResult) {
    struct Case {
        const char* what;
        // Installs a handler on page 0 rather than being one; the button is pressed afterwards.
        std::function<void(Wizard&)> nextOnPage0;
        int expected;
    };
    // After a jump, the handler's result is applied to the page jumped to. SetActivePage(2) with 0
    // goes one further, to 3, while SetActivePage(3) with 1 stays on 3.
    std::vector<Case> cases = {
        {"0 moves on", [](Wizard&) {}, 1},
        {"-1 stays", [](Wizard& w) { w.pages[0]->next = [] { return -1; }; }, 0},
        {"a jump and 1 stays on the target",
         [](Wizard& w) { w.pages[0]->next = [&w] { return w.sheet.SetActivePage(3), 1; }; }, 3},
        {"a jump and 0 moves on from the target",
         [](Wizard& w) { w.pages[0]->next = [&w] { return w.sheet.SetActivePage(2), 0; }; }, 3},
    };
    for (const auto& c : cases) {
        Wizard w(5);
        c.nextOnPage0(w);
        w.sheet.PressButton(ID_WIZNEXT);
        EXPECT_EQ(w.sheet.GetActiveIndex(), c.expected) << c.what;
    }
    Wizard w(3);
    w.sheet.PressButton(ID_WIZNEXT);
    w.sheet.PressButton(ID_WIZNEXT);
    w.sheet.PressButton(ID_WIZNEXT);  // past the last page: stays
    EXPECT_EQ(w.sheet.GetActiveIndex(), 2);
    // -1 refuses Back just as it refuses Next; the 0 set below lets it go from 2 to 1.
    w.pages[2]->back = [] { return -1; };
    w.sheet.PressButton(ID_WIZBACK);
    EXPECT_EQ(w.sheet.GetActiveIndex(), 2);
    w.pages[2]->back = [] { return 0; };
    w.sheet.PressButton(ID_WIZBACK);
    EXPECT_EQ(w.sheet.GetActiveIndex(), 1);
}

TEST(PropertySheet, APageGetsItsWindowOnceAndIsActivatedEachTime) {
    Wizard w(3);
    EXPECT_EQ(w.pages[1]->GetDlgItem(1002), nullptr);                 // no window yet
    w.pages[0]->next = [&w] { return w.sheet.SetActivePage(1), 0; };  // passes page 1 on the way
    w.sheet.PressButton(ID_WIZNEXT);
    EXPECT_EQ(w.sheet.GetActiveIndex(), 2);
    w.sheet.PressButton(ID_WIZBACK);
    w.sheet.PressButton(ID_WIZNEXT);
    // The jump and Back each activate page 1, and the two presses of Next each activate page 2.
    // That makes two activations apiece, but the window is set up on the first visit alone.
    EXPECT_EQ(w.pages[1]->inits, 1);
    EXPECT_EQ(w.pages[1]->activations, 2);
    EXPECT_EQ(w.pages[2]->inits, 1);
    EXPECT_EQ(w.pages[2]->activations, 2);
    ASSERT_NE(w.pages[1]->GetDlgItem(1002), nullptr);
    EXPECT_EQ(w.pages[1]->GetDlgItem(1002)->text, "title");
    // An unknown id gives null even when the page has its window.
    EXPECT_EQ(w.pages[1]->GetDlgItem(4711), nullptr);
}

TEST(PropertySheet, WizardButtonsChangeWhenThePostedMessageIsHandled) {
    Wizard w(2);
    // Reads the button afresh on each call and gives visible first, then enabled.
    auto state = [&w](int id) {
        Control* b = w.sheet.GetButton(id);
        return std::make_pair(b->visible, b->enabled);
    };
    // Names neither Back nor Next, so once handled both are disabled but stay visible.
    w.sheet.SetWizardButtons(PSWIZB_CANCEL);
    EXPECT_EQ(state(ID_WIZNEXT), std::make_pair(true, true));  // not yet handled
    w.sheet.Pump();
    EXPECT_EQ(state(ID_WIZNEXT), std::make_pair(true, false));
    EXPECT_EQ(state(ID_WIZBACK), std::make_pair(true, false));
    w.sheet.PressButton(ID_WIZNEXT);  // a disabled button does nothing
    EXPECT_EQ(w.sheet.GetActiveIndex(), 0);

    // Finish takes the place of Next, which is now hidden rather than disabled.
    w.sheet.SetWizardButtons(PSWIZB_FINISH);
    w.sheet.Pump();
    EXPECT_EQ(state(ID_WIZNEXT).first, false);
    EXPECT_EQ(state(ID_WIZFINISH), std::make_pair(true, true));
    // The caption changes at once, with no Pump between this call and the check.
    w.sheet.SetFinishText("关闭");
    EXPECT_EQ(w.sheet.GetButton(ID_WIZFINISH)->text, "关闭");
    EXPECT_FALSE(w.sheet.GetButton(ID_WIZBACK)->visible);
    w.sheet.PressButton(ID_WIZFINISH);
    EXPECT_TRUE(w.sheet.IsEnded());
    // The sheet's result is the id of the button that ended it.
    EXPECT_EQ(w.sheet.Result(), ID_WIZFINISH);
}

TEST(PropertySheet, TimersFireOnTheMovedClockUntilKilled) {
    Wizard w(1);
    TestPage& page = *w.pages[0];
    std::vector<uintptr_t> fired;
    page.timer = [&](uintptr_t id) {
        fired.push_back(id);
        // Kills the timer from within its own call, so the sheet has to cope with its timers
        // changing while it fires them.
        if (id == 2) page.KillTimer(2);
    };
    page.SetTimer(2, 500);
    page.SetTimer(7, 300);
    // The sooner of the two timers counts, not the one set first.
    EXPECT_EQ(w.sheet.NextTimerDue(), 300u);
    w.clock.Advance(299);
    w.sheet.Pump();
    EXPECT_TRUE(fired.empty());
    w.clock.Advance(1);
    w.sheet.Pump();
    w.clock.Advance(200);
    w.sheet.Pump();
    w.clock.Advance(400);
    w.sheet.Pump();
    // Measured from the start, nothing fires at 299, 7 fires at 300 and 2 at 500. At 900 two
    // periods of 7 have passed since its last call, yet the single Pump fires it once.
    EXPECT_EQ(fired, (std::vector<uintptr_t>{7, 2, 7}));  // 2 once: its handler killed it
}

// A handler that shows a box runs the box's loop, which pumps again: every message and every due timer is handled
// once, the worker's sends inside the box too.
TEST(PropertySheet, APumpInsideAHandlerHandlesEachMessageAndTimerOnce) {
    Wizard w(1);
    TestPage& page = *w.pages[0];
    std::vector<uintptr_t> fired;
    page.timer = [&](uintptr_t id) {
        fired.push_back(id);
        if (id == 2) w.sheet.Pump();  // the box's loop
    };
    page.SetTimer(2, 100);
    page.SetTimer(7, 100);
    w.clock.Advance(100);
    w.sheet.Pump();
    // Timer 2 fires first and pumps again from its handler. That inner Pump fires 7 but not 2,
    // whose call is still running, and the outer Pump must not fire 7 a second time.
    EXPECT_EQ(fired, (std::vector<uintptr_t>{2, 7}));

    // A worker's send waits for the loop of the box that the first message's handler shows.
    struct Target : Window {
        std::function<void()> onFirst;
        int handled = 0;
        intptr_t HandleMessage(uint32_t, uintptr_t, intptr_t) override {
            // Counts before calling onFirst, so the worker's message, handled inside that call,
            // sees 2 and does not start another loop.
            if (++handled == 1) onFirst();
            return 0;
        }
    } target;
    std::atomic<bool> sent{false};
    target.onFirst = [&] {
        // The worker's Send blocks until this thread handles it, so the loop below pumps until one
        // message has been handled. A Pump that comes before the send returns 0, and the loop
        // waits and tries again.
        std::thread worker([&] { sent = w.sheet.Queue().Send(&target, WM_USER, 0, 0); });
        while (w.sheet.Pump() == 0) w.sheet.Queue().WaitForMessage(100);
        // Joining before the loop would deadlock, as the worker would be waiting for this very
        // thread.
        worker.join();
    };
    w.sheet.Queue().Post(&target, WM_USER, 0, 0);
    w.sheet.Pump();
    EXPECT_TRUE(sent);
    EXPECT_EQ(target.handled, 2);
}

TEST(PropertySheet, RadioButtonsMarkOnlyWithinTheirGroupAndReportTheClick) {
    Wizard w(1);
    TestPage& page = *w.pages[0];
    auto radio = [](int id, bool group) {
        Control c(id, ControlKind::Radio, "r", Rect{});
        c.groupStart = group;
        return c;
    };
    // Groups follow the order of creation: 1 opens a group that 2 joins, and 3 opens the next.
    page.CreateControl(radio(1, true));
    page.CreateControl(radio(2, false));
    page.CreateControl(radio(3, true));
    // Marked beforehand to show that clicks in the first group leave it alone.
    page.CheckRadioButton(3);
    page.ClickControl(1);
    page.ClickControl(2);
    EXPECT_FALSE(page.GetDlgItem(1)->checked);
    EXPECT_TRUE(page.GetDlgItem(2)->checked);
    EXPECT_TRUE(page.GetDlgItem(3)->checked);  // another group
    page.GetDlgItem(1)->enabled = false;
    page.ClickControl(1);  // disabled: no click
    // CheckRadioButton and the click on the disabled button report no command.
    EXPECT_EQ(page.commands, (std::vector<int>{1, 2}));
}

TEST(PropertySheet, MessageBoxesAndTheFolderBrowserGoThroughTheScript) {
    Wizard w(1);
    ScriptedDialogs script;
    w.sheet.Hooks() = script.Hooks();
    script.AnswerMessageBox(IDCANCEL);
    EXPECT_EQ(w.pages[0]->MessageBox("text", "caption", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    // The one scripted answer is used up, so this box falls back to IDOK.
    EXPECT_EQ(w.pages[0]->MessageBox("again", "", MB_OK), IDOK);
    // Boxes are recorded whether or not an answer was waiting for them.
    ASSERT_EQ(script.shownBoxes.size(), 2u);
    EXPECT_EQ(script.shownBoxes[0].type, MB_OKCANCEL | MB_ICONWARNING);
    script.AnswerFolder("E:\\Apps");
    EXPECT_EQ(w.sheet.Hooks().browseFolder("安装目录"), "E:\\Apps");
    // A folder answer also serves once; without one the browser returns nothing, as if the user
    // had cancelled.
    EXPECT_EQ(w.sheet.Hooks().browseFolder("安装目录"), std::nullopt);
}

}  // namespace
}  // namespace zv::ui
