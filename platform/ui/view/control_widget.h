// Internal to the view: one wxWidgets widget that mirrors one control of a page.
#pragma once

#include <wx/wx.h>
#include <wx/treectrl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zv/ui/property_page.h"

namespace zv::ui::view {

inline wxString Utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }
inline std::string ToUtf8(const wxString& text) { return std::string(text.utf8_str()); }

// Dialog units of the pages' 8-point dialog font, in pixels.
inline int DuX(int du) { return du * 3 / 2; }
inline int DuY(int du) { return du * 13 / 8; }

// A progress bar drawn by the view itself: a framed track filled in proportion to its value, plainly
// visible in every theme.
class ProgressBar : public wxWindow {
public:
    ProgressBar(wxWindow* parent, int id, const wxRect& rect);
    void SetRangeAndValue(int range, int value);
    int Value() const { return value_; }

private:
    void OnPaint(wxPaintEvent&);
    int range_ = 100;
    int value_ = 0;
};

class ControlWidget {
public:
    // Creates the widget on the page's panel and routes its input to the page.
    // Input runs through `input`, which hands it to the model and then brings the window up to date.
    using InputRunner = std::function<void(const std::function<void()>&)>;
    ControlWidget(wxWindow* parent, PropertyPage& page, Control& control, bool startsRadioGroup,
                  const wxFont& titleFont, InputRunner input);
    ~ControlWidget();
    ControlWidget(const ControlWidget&) = delete;
    ControlWidget& operator=(const ControlWidget&) = delete;

    // Model to widget.
    void Sync();
    wxWindow* Widget() const { return widget_; }
    const Control& Model() const { return control_; }
    std::vector<std::string> TreeLines() const;

private:
    void RebuildTree();
    void AddTreeItems(wxTreeCtrl* tree, wxTreeItemId parent, TreeItem item);
    void OnTreeMouse(wxMouseEvent& event);

    PropertyPage& page_;
    Control& control_;
    InputRunner input_;
    wxWindow* widget_ = nullptr;
    std::string shownText_;
    bool shownChecked_ = false;
    std::optional<uint32_t> shownColor_;
    uint64_t treeRevision_ = ~uint64_t{0};
    std::map<void*, TreeItem> treeItems_;  // by the wx item's id
    std::unique_ptr<wxImageList> stateImages_;
};

}  // namespace zv::ui::view
