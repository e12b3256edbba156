/*
 * Keeps one wxWidgets widget in step with one control of a page. The constructor creates the
 * widget for the control's kind and binds its events, which run through the input runner into the
 * page or the tree model. Sync carries state the other way and writes to the widget where it
 * differs from the model or from what was last shown. A tree is rebuilt whole when its model's
 * revision changes, and a map from wx items to model items, refilled each time, translates mouse
 * hits. Page and control are held by reference and must outlive this object.
 */
#include "control_widget.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <wx/statbox.h>

namespace zv::ui::view {
namespace {

// Dialog units are converted with integer division, each value rounded down by itself: 113, 6,
// 160, 14 becomes 169, 9, 240, 22.
wxRect PixelRect(const Rect& rect) {
    if (rect.units == Units::Pixels) return wxRect(rect.x, rect.y, rect.width, rect.height);
    return wxRect(DuX(rect.x), DuY(rect.y), DuX(rect.width), DuY(rect.height));
}

// The four 13 x 13 cells of the check states: none, unchecked, partly checked, checked.
std::unique_ptr<wxImageList> MakeStateImages() {
    // The position in the list is the model's state image number, so the order of the cells
    // matters.
    auto images = std::make_unique<wxImageList>(13, 13, true, 4);
    for (int index = 0; index < 4; ++index) {
        wxBitmap cell(13, 13, 24);
        {
            // The inner block ends the DC, and so frees the bitmap from it, before the bitmap is
            // added to the list.
            wxMemoryDC dc(cell);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            if (index > 0) {
                dc.SetPen(wxPen(wxColour(0x33, 0x33, 0x33)));
                dc.SetBrush(*wxWHITE_BRUSH);
                dc.DrawRectangle(0, 0, 13, 13);
            }
            if (index == 2) {
                dc.SetBrush(wxBrush(wxColour(0x80, 0x80, 0x80)));
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.DrawRectangle(3, 3, 7, 7);
            }
            if (index == 3) {
                dc.SetPen(wxPen(wxColour(0x10, 0x10, 0x10), 2));
                dc.DrawLine(3, 6, 5, 9);
                dc.DrawLine(5, 9, 10, 3);
            }
        }
        // White is the mask colour, so cell 0 shows nothing and the boxes are transparent inside.
        images->Add(cell, *wxWHITE);
    }
    return images;
}

// Translates bit by bit, as the two sets of flags are defined independently. Places not listed
// here, such as the space right of an item, give 0.
uint32_t HitFlags(int wxFlags) {
    uint32_t flags = 0;
    if (wxFlags & wxTREE_HITTEST_NOWHERE) flags |= TVHT_NOWHERE;
    if (wxFlags & wxTREE_HITTEST_ONITEMICON) flags |= TVHT_ONITEMICON;
    if (wxFlags & wxTREE_HITTEST_ONITEMLABEL) flags |= TVHT_ONITEMLABEL;
    if (wxFlags & wxTREE_HITTEST_ONITEMBUTTON) flags |= TVHT_ONITEMBUTTON;
    if (wxFlags & wxTREE_HITTEST_ONITEMSTATEICON) flags |= TVHT_ONITEMSTATEICON;
    return flags;
}

}  // namespace

ProgressBar::ProgressBar(wxWindow* parent, int id, const wxRect& rect)
    : wxWindow(parent, id, rect.GetPosition(), rect.GetSize()) {
    // Tells wx not to erase the background first; OnPaint covers the whole area itself, which
    // avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ProgressBar::OnPaint, this);
}

void ProgressBar::SetRangeAndValue(int range, int value) {
    // Sync calls this whether or not anything changed, so equal values must not cause a repaint.
    if (range == range_ && value == value_) return;
    range_ = range;
    value_ = value;
    Refresh();
}

void ProgressBar::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    wxSize size = GetClientSize();
    dc.SetPen(wxPen(wxColour(0x7A, 0x7A, 0x7A)));
    dc.SetBrush(wxBrush(wxColour(0xE6, 0xE6, 0xE6)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    // An empty range also ends here, before the division by it.
    if (range_ <= 0 || value_ <= 0) return;
    // The frame takes one pixel on each side. At a width of 202, a value of 50 in 100 fills 200 *
    // 50 / 100 = 100 pixels; a value past the range counts as full.
    int filled = (size.x - 2) * std::min(value_, range_) / range_;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(0x06, 0xB0, 0x25)));
    dc.DrawRectangle(1, 1, filled, size.y - 2);
}

// The parent window owns the widget and this object just points to it. The event handlers capture
// `this`, so the object has to live as long as the widget can send events.
ControlWidget::ControlWidget(wxWindow* parent, PropertyPage& page, Control& control, bool startsRadioGroup,
                             const wxFont& titleFont, InputRunner input)
    : page_(page), control_(control), input_(std::move(input)) {
    wxRect r = PixelRect(control.rect);
    // Controls with IDC_STATIC have no id of their own, so wx picks one.
    int id = control.id == IDC_STATIC ? wxID_ANY : control.id;
    wxString text = Utf8(control.text);
    switch (control.kind) {
        case ControlKind::Static:
            // Created empty because a label given here would have its & signs read as shortcut
            // marks; SetLabelText shows them as they are.
            widget_ = new wxStaticText(parent, id, wxString(), r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
            static_cast<wxStaticText*>(widget_)->SetLabelText(text);
            static_cast<wxStaticText*>(widget_)->Wrap(r.GetWidth());
            // Wrap puts line breaks into the label, so later comparisons use this copy of the
            // model's text, not the widget's.
            shownText_ = control.text;
            break;
        case ControlKind::Edit: {
            long style = control.multiLine ? wxTE_MULTILINE | wxTE_READONLY : 0;
            auto* edit = new wxTextCtrl(parent, id, text, r.GetPosition(), r.GetSize(), style);
            shownText_ = control.text;
            edit->Bind(wxEVT_TEXT, [this, edit](wxCommandEvent&) {
                std::string typed = ToUtf8(edit->GetValue());
                // Recorded before the page hears of it, so the Sync that follows finds the text
                // already shown and leaves the field and its cursor alone, unless the page changed
                // the text.
                shownText_ = typed;
                input_([this, typed] { page_.TypeText(control_.id, typed); });
            });
            widget_ = edit;
            break;
        }
        case ControlKind::Button:
            widget_ = new wxButton(parent, id, text, r.GetPosition(), r.GetSize());
            shownText_ = control.text;
            widget_->Bind(wxEVT_BUTTON,
                          [this](wxCommandEvent&) { input_([this] { page_.ClickControl(control_.id); }); });
            break;
        case ControlKind::Radio:
            // wxRB_GROUP opens a new group; the radio buttons created after it belong to it until
            // the next one with that style.
            widget_ =
                new wxRadioButton(parent, id, text, r.GetPosition(), r.GetSize(), startsRadioGroup ? wxRB_GROUP : 0);
            shownText_ = control.text;
            widget_->Bind(wxEVT_RADIOBUTTON,
                          [this](wxCommandEvent&) { input_([this] { page_.ClickControl(control_.id); }); });
            break;
        case ControlKind::GroupBox:
            widget_ = new wxStaticBox(parent, id, text, r.GetPosition(), r.GetSize());
            shownText_ = control.text;
            break;
        case ControlKind::Progress:
            widget_ = new ProgressBar(parent, id, r);
            break;
        case ControlKind::Tree: {
            auto* tree =
                new wxTreeCtrl(parent, id, r.GetPosition(), r.GetSize(),
                               wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_SUNKEN);
            // SetStateImageList does not take ownership, so the list is kept here for as long as
            // the tree uses it.
            stateImages_ = MakeStateImages();
            tree->SetStateImageList(stateImages_.get());
            tree->Bind(wxEVT_LEFT_DOWN, &ControlWidget::OnTreeMouse, this);
            // wx reports the second of two quick presses as a double click instead of a press, so
            // both events are bound to count each one.
            tree->Bind(wxEVT_LEFT_DCLICK, &ControlWidget::OnTreeMouse, this);
            tree->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
                bool consumed = false;
                // `consumed` is captured by reference and read right after, so the runner must
                // call the function before it returns.
                input_([&] { consumed = control_.tree && control_.tree->PressKey(event.GetKeyCode()); });
                // A key the model did not take goes on to wx, which keeps the usual keyboard
                // navigation.
                if (!consumed) event.Skip();
            });
            widget_ = tree;
            break;
        }
    }
    if (control.titleFont) widget_->SetFont(titleFont);
    // Applies what creation left out: visibility, enabled state, colour, radio mark, progress and
    // tree content. The stored revision starts at the highest value so that the first comparison
    // leads to a build.
    Sync();
}

// The widget can outlive this object, so it must let go of the image list before the list is
// freed. It must still exist at this point, as the cast reads it.
ControlWidget::~ControlWidget() {
    if (auto* tree = dynamic_cast<wxTreeCtrl*>(widget_)) tree->SetStateImageList(nullptr);
}

void ControlWidget::Sync() {
    const Control& c = control_;
    if (widget_->IsShown() != c.visible) widget_->Show(c.visible);
    if (widget_->IsEnabled() != c.enabled) widget_->Enable(c.enabled);
    if (c.textColor != shownColor_) {
        shownColor_ = c.textColor;
        // The colour is 0xRRGGBB: 0xFF8000 gives 255, 128, 0. Without one the widget returns to
        // its default colour.
        widget_->SetForegroundColour(
            c.textColor ? wxColour((*c.textColor >> 16) & 0xFF, (*c.textColor >> 8) & 0xFF, *c.textColor & 0xFF)
                        : wxNullColour);
        widget_->Refresh();
    }
    switch (c.kind) {
        case ControlKind::Static:
            if (c.text != shownText_) {
                auto* label = static_cast<wxStaticText*>(widget_);
                label->SetLabelText(Utf8(c.text));
                label->Wrap(widget_->GetSize().GetWidth());
                shownText_ = c.text;
            }
            break;
        case ControlKind::Edit:
            if (c.text != shownText_) {
                // ChangeValue sends no text event, so the model's own text does not come back to
                // the page as typing.
                static_cast<wxTextCtrl*>(widget_)->ChangeValue(Utf8(c.text));
                shownText_ = c.text;
            }
            break;
        case ControlKind::Button:
        case ControlKind::GroupBox:
            if (c.text != shownText_) {
                widget_->SetLabel(Utf8(c.text));
                shownText_ = c.text;
            }
            break;
        case ControlKind::Radio: {
            auto* radio = static_cast<wxRadioButton*>(widget_);
            if (c.text != shownText_) {
                radio->SetLabel(Utf8(c.text));
                shownText_ = c.text;
            }
            // SetValue raises no radio event, so marking the button here is not reported as a
            // click.
            if (radio->GetValue() != c.checked) radio->SetValue(c.checked);
            break;
        }
        case ControlKind::Progress:
            // Shifts the range to start at 0: position 35 in 10 to 60 becomes 25 of 50.
            static_cast<ProgressBar*>(widget_)->SetRangeAndValue(c.rangeMax - c.rangeMin, c.position - c.rangeMin);
            break;
        case ControlKind::Tree:
            if (c.tree && c.tree->Revision() != treeRevision_) RebuildTree();
            break;
    }
}

void ControlWidget::RebuildTree() {
    auto* tree = static_cast<wxTreeCtrl*>(widget_);
    treeRevision_ = control_.tree->Revision();
    tree->Freeze();
    tree->DeleteAllItems();
    // Deleting the items made the old ids invalid, so the map is emptied with them.
    treeItems_.clear();
    // wx allows a single root, while the model can have several top items; they hang under this
    // one, which the tree's style hides.
    wxTreeItemId root = tree->AddRoot(wxString());
    AddTreeItems(tree, root, TVI_ROOT);
    tree->Thaw();
}

void ControlWidget::AddTreeItems(wxTreeCtrl* tree, wxTreeItemId parent, TreeItem item) {
    const TreeModel& model = *control_.tree;
    for (TreeItem child : model.Children(item)) {
        wxTreeItemId id = tree->AppendItem(parent, Utf8(model.GetItemText(child)));
        treeItems_[id.GetID()] = child;
        int image = model.StateImage(child);
        // The model's 0 means no image, which wx expresses with its own constant.
        tree->SetItemState(id, image == 0 ? wxTREE_ITEMSTATE_NONE : image);
        AddTreeItems(tree, id, child);
        // Expanding has to wait until the recursion has added the children, since wx cannot expand
        // an item that has none.
        if (model.GetItemState(child, TVIS_EXPANDED) && tree->ItemHasChildren(id)) tree->Expand(id);
        if (model.GetSelectedItem() == child) tree->SelectItem(id);
    }
}

// The event is not skipped, so wx does no selecting or expanding of its own. The model decides,
// and the tree follows at the next Sync.
void ControlWidget::OnTreeMouse(wxMouseEvent& event) {
    auto* tree = static_cast<wxTreeCtrl*>(widget_);
    int flags = 0;
    wxTreeItemId hit = tree->HitTest(event.GetPosition(), flags);
    TreeItem item = 0;
    if (hit.IsOk()) {
        auto it = treeItems_.find(hit.GetID());
        if (it != treeItems_.end()) item = it->second;
    }
    // Passes the model's item, or 0 for a press beside the items, by value; a wx item id could
    // become invalid if the input leads to a rebuild.
    input_([this, item, flags] { control_.tree->PressLeftButton(item, HitFlags(flags)); });
}

// Gives one line per item, depth first, with a space for each level and the state image in
// brackets: an item "c" with image 1 below a top item reads " c[1]". Controls other than trees
// give no lines.
std::vector<std::string> ControlWidget::TreeLines() const {
    std::vector<std::string> lines;
    auto* tree = dynamic_cast<wxTreeCtrl*>(widget_);
    if (!tree) return lines;
    std::function<void(wxTreeItemId, int)> walk = [&](wxTreeItemId parent, int depth) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId id = tree->GetFirstChild(parent, cookie); id.IsOk();
             id = tree->GetNextChild(parent, cookie)) {
            // wx reports a missing state as a negative number, which is turned back into the
            // model's 0.
            int state = tree->GetItemState(id);
            lines.push_back(std::string(static_cast<size_t>(depth), ' ') + ToUtf8(tree->GetItemText(id)) + "[" +
                            std::to_string(state < 0 ? 0 : state) + "]");
            walk(id, depth + 1);
        }
    };
    walk(tree->GetRootItem(), 0);
    return lines;
}

}  // namespace zv::ui::view
