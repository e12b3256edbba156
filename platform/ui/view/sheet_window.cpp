#include "zv/ui/sheet_window.h"

#include <wx/dirdlg.h>
#include <wx/statline.h>

#include <map>
#include <memory>
#include <vector>

#include "control_widget.h"
#include "message_box.h"
#include "zv/win/path.h"

namespace zv::ui {
namespace view {
namespace {

constexpr int kBannerWidth = 143;
constexpr int kBannerHeight = 309;

// The banner at the left of every page: a vertical gradient with a few light bands.
wxBitmap MakeBanner() {
    wxBitmap banner(kBannerWidth, kBannerHeight, 24);
    wxMemoryDC dc(banner);
    dc.GradientFillLinear(wxRect(0, 0, kBannerWidth, kBannerHeight), wxColour(0x1E, 0x4E, 0x8C),
                          wxColour(0x9C, 0xC3, 0xE6), wxSOUTH);
    dc.SetPen(wxPen(wxColour(255, 255, 255, 90), 2));
    for (int y = 60; y < kBannerHeight; y += 70) dc.DrawLine(0, y + 30, kBannerWidth, y);
    dc.SelectObject(wxNullBitmap);
    return banner;
}

class SheetDialog;

// The panel of one page: the banner and the page's widgets.
struct PagePanel {
    wxPanel* panel = nullptr;
    std::map<const Control*, std::unique_ptr<ControlWidget>> widgets;
};

class SheetDialog : public wxDialog, public WindowProbe {
public:
    SheetDialog(PropertySheet& sheet, const WindowOptions& options)
        : wxDialog(nullptr, wxID_ANY, Utf8(sheet.Caption())), sheet_(sheet), options_(options), banner_(MakeBanner()) {
        SetFont(wxFontInfo(7.5));
        titleFont_ = wxFont(wxFontInfo(wxSize(0, 16)).Weight(wxFONTWEIGHT_HEAVY).FaceName(Utf8(options.titleFaceName)));
        int width = 0, height = kBannerHeight;
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            width = std::max(width, DuX(sheet.GetPage(i)->WidthDu()));
            height = std::max(height, DuY(sheet.GetPage(i)->HeightDu()));
        }
        pageArea_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(width, height));
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        for (const Control& model : sheet.Buttons()) {
            auto* button = new wxButton(this, model.id, Utf8(model.text));
            button->Bind(wxEVT_BUTTON,
                         [this, id = model.id](wxCommandEvent&) { Input([&] { sheet_.PressButton(id); }); });
            buttons->Add(button, 0, wxALL, 6);
            sheetButtons_[model.id] = button;
        }
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(pageArea_, 0, wxEXPAND);
        top->Add(new wxStaticLine(this), 0, wxEXPAND);
        top->Add(buttons, 0, wxEXPAND);
        SetSizerAndFit(top);
        if (!sheet.IconPath().empty()) {
            wxIcon icon(Utf8(zv::win::ToLinuxPath(sheet.IconPath())), wxBITMAP_TYPE_ICO);
            if (icon.IsOk()) SetIcon(icon);
        }
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            Input([&] { sheet_.PressButton(ID_CANCEL); });
            if (!sheet_.IsEnded()) event.Veto();
        });
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        sheet.Queue().SetWakeUp([this] { CallAfter([this] { Tick(); }); });
        Sync();
        timer_.Start(static_cast<int>(options.tickMs));
    }

    ~SheetDialog() override {
        timer_.Stop();
        sheet_.Queue().SetWakeUp(nullptr);
    }

    // Everything the user does goes through here: once at a time, and the window follows the model after it. A box
    // or the folder browser that the action shows runs its own loop, in which the ticks go on: the worker's messages
    // are answered and its run goes on while the box is open.
    void Input(const std::function<void()>& action) {
        if (inInput_) return;
        inInput_ = true;
        action();
        inInput_ = false;
        Sync();
    }

    // WindowProbe
    bool Exists(int id) override { return Find(id) != nullptr; }
    std::string Text(int id) override {
        wxWindow* w = Find(id);
        if (!w) return {};
        if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return ToUtf8(edit->GetValue());
        if (auto* label = dynamic_cast<wxStaticText*>(w)) return ToUtf8(label->GetLabelText());
        return ToUtf8(w->GetLabel());
    }
    bool IsEnabled(int id) override { return Find(id) && Find(id)->IsEnabled(); }
    bool IsShown(int id) override { return Find(id) && Find(id)->IsShown(); }
    bool IsChecked(int id) override {
        auto* radio = dynamic_cast<wxRadioButton*>(Find(id));
        return radio && radio->GetValue();
    }
    int Value(int id) override {
        auto* bar = dynamic_cast<ProgressBar*>(Find(id));
        return bar ? bar->Value() : -1;
    }
    std::vector<std::string> TreeLines(int id) override {
        ControlWidget* widget = FindWidget(id);
        return widget ? widget->TreeLines() : std::vector<std::string>{};
    }
    void Click(int id) override {
        wxWindow* w = Find(id);
        if (!w || !w->IsShown() || !w->IsEnabled()) return;
        if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
            radio->SetValue(true);
            wxCommandEvent event(wxEVT_RADIOBUTTON, id);
            event.SetEventObject(radio);
            event.SetInt(1);
            radio->GetEventHandler()->ProcessEvent(event);
            return;
        }
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(event);
    }
    void CloseWindow() override {
        wxCloseEvent event(wxEVT_CLOSE_WINDOW, GetId());
        event.SetEventObject(this);
        event.SetCanVeto(true);
        GetEventHandler()->ProcessEvent(event);
    }
    void Type(int id, const std::string& text) override {
        auto* edit = dynamic_cast<wxTextCtrl*>(Find(id));
        if (edit && edit->IsShown() && edit->IsEnabled()) edit->SetValue(Utf8(text));
    }
    bool SaveScreenshot(const std::string& pngPath) override {
        Update();
        wxSize size = GetClientSize();
        wxClientDC source(this);
        wxBitmap picture(size);
        wxMemoryDC target(picture);
        bool ok = target.Blit(0, 0, size.x, size.y, &source, 0, 0);
        target.SelectObject(wxNullBitmap);
        return ok && picture.SaveFile(Utf8(pngPath), wxBITMAP_TYPE_PNG);
    }
    void HoldMessages(bool hold) override { held_ = hold; }

    // A pass of the loop, from the loop of a box open over the window.
    void Pass() { Tick(); }

private:
    // One pass of the loop. It runs inside the loop of a box too (Pass), whether the box came from the user's input
    // or from a handler of an earlier pass: the messages and timers are handled then as well, each once, in order.
    // The window ends only from its own loop, once no box is open over it.
    void Tick() {
        ++depth_;
        if (!held_) sheet_.Pump();
        Sync();
        if (options_.onTick && !inOnTick_ && !sheet_.IsEnded()) {
            inOnTick_ = true;
            options_.onTick(*this);
            inOnTick_ = false;
        }
        --depth_;
        if (depth_ == 0 && !inInput_ && sheet_.IsEnded() && IsModal()) EndModal(sheet_.Result());
    }

    void Sync() {
        PropertyPage* active = sheet_.GetActivePage();
        for (int i = 0; i < sheet_.GetPageCount(); ++i) {
            PropertyPage* page = sheet_.GetPage(i);
            if (!page->HasWindow()) continue;
            PagePanel& panel = SyncPage(*page);
            if (panel.panel->IsShown() != (page == active)) panel.panel->Show(page == active);
        }
        bool relayout = false;
        for (const Control& model : sheet_.Buttons()) {
            wxButton* button = sheetButtons_[model.id];
            if (ToUtf8(button->GetLabel()) != model.text) button->SetLabel(Utf8(model.text)), relayout = true;
            if (button->IsShown() != model.visible) button->Show(model.visible), relayout = true;
            if (button->IsEnabled() != model.enabled) button->Enable(model.enabled);
        }
        if (relayout) Layout();
    }

    PagePanel& SyncPage(PropertyPage& page) {
        PagePanel& panel = panels_[&page];
        if (!panel.panel) {
            panel.panel = new wxPanel(pageArea_, wxID_ANY, wxPoint(0, 0), pageArea_->GetSize());
            panel.panel->Hide();
            panel.panel->Bind(wxEVT_PAINT, [this, p = panel.panel](wxPaintEvent&) {
                wxPaintDC dc(p);
                dc.DrawBitmap(banner_, 0, 0);
            });
        }
        bool previousRadio = false;
        for (const auto& control : page.Controls()) {
            bool radio = control->kind == ControlKind::Radio;
            auto it = panel.widgets.find(control.get());
            if (it == panel.widgets.end()) {
                panel.widgets.emplace(
                    control.get(), std::make_unique<ControlWidget>(panel.panel, page, *control, radio && !previousRadio,
                                                                   titleFont_, [this](const auto& a) { Input(a); }));
            } else {
                it->second->Sync();
            }
            previousRadio = radio;
        }
        return panel;
    }

    ControlWidget* FindWidget(int id) {
        PropertyPage* page = sheet_.GetActivePage();
        auto panel = panels_.find(page);
        if (panel == panels_.end()) return nullptr;
        for (auto& [model, widget] : panel->second.widgets)
            if (model->id == id) return widget.get();
        return nullptr;
    }

    wxWindow* Find(int id) {
        auto button = sheetButtons_.find(id);
        if (button != sheetButtons_.end()) return button->second;
        ControlWidget* widget = FindWidget(id);
        return widget ? widget->Widget() : nullptr;
    }

    PropertySheet& sheet_;
    WindowOptions options_;
    wxBitmap banner_;
    wxFont titleFont_;
    wxPanel* pageArea_ = nullptr;
    std::map<int, wxButton*> sheetButtons_;
    std::map<PropertyPage*, PagePanel> panels_;
    wxTimer timer_;
    bool inInput_ = false;
    bool inOnTick_ = false;
    int depth_ = 0;  // passes of the loop under way: more than one while a box shown by a pass is open
    bool held_ = false;
};

// Runs `show`, which shows a box modally, with the window's passes going on while it is open, from a timer of the
// box's own: the toolkit calls no timer again while its own call is under way, and a box may be shown from a pass.
template <typename Show>
auto PassingWhileOpen(SheetDialog& window, unsigned intervalMs, Show show) {
    wxTimer passes;
    passes.Bind(wxEVT_TIMER, [&window](wxTimerEvent&) { window.Pass(); });
    passes.Start(static_cast<int>(intervalMs));
    return show();
}

DialogHooks RealDialogs(SheetDialog& window, unsigned intervalMs) {
    DialogHooks hooks;
    hooks.messageBox = [&window, intervalMs](const MessageBoxRequest& request) {
        return PassingWhileOpen(window, intervalMs, [&] { return ShowMessageBox(&window, request); });
    };
    hooks.browseFolder = [&window, intervalMs](const std::string& title) -> std::optional<std::string> {
        wxDirDialog browser(&window, Utf8(title), wxString(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (PassingWhileOpen(window, intervalMs, [&] { return browser.ShowModal(); }) != wxID_OK) return std::nullopt;
        return zv::win::ToWindowsPath(ToUtf8(browser.GetPath()));
    };
    return hooks;
}

}  // namespace
}  // namespace view

int RunSheetWindow(PropertySheet& sheet, const WindowOptions& options) {
    bool ownApp = wxTheApp == nullptr;
    if (ownApp) {
        static char name[] = "quillset";
        static char* args[] = {name, nullptr};
        int argc = 1;
        // Before the toolkit is up its errors go to the standard error, not to a window it cannot open.
        delete wxLog::SetActiveTarget(new wxLogStderr());
        wxApp::SetInstance(new wxApp());
        if (!wxEntryStart(argc, args)) return -1;
        wxTheApp->CallOnInit();
        wxInitAllImageHandlers();
    }
    {
        view::SheetDialog dialog(sheet, options);
        bool ownHooks = !sheet.Hooks().messageBox;
        if (ownHooks) sheet.Hooks() = view::RealDialogs(dialog, options.tickMs);
        if (sheet.GetActiveIndex() < 0) sheet.Start(0);
        dialog.ShowModal();
        if (ownHooks) sheet.Hooks() = DialogHooks{};
    }
    if (ownApp) {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    return sheet.Result();
}

}  // namespace zv::ui
