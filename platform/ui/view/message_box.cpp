#include "message_box.h"

#include <wx/artprov.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "control_widget.h"
#include "zv/ui/sheet_window.h"

namespace zv::ui::view {
namespace {

constexpr int kMargin = 12;
constexpr int kAskAgainMs = 10;

// The art of the icon the type names; none without one.
const char* IconOf(uint32_t type) {
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return wxART_ERROR;
        case MB_ICONQUESTION:
            return wxART_QUESTION;
        case MB_ICONWARNING:
            return wxART_WARNING;
        default:
            return nullptr;
    }
}

// One line of the text, broken where it passes the width.
void WrapLine(wxDC& dc, const wxString& line, int width, wxString& out) {
    wxArrayInt ends;  // the width of the line up to and with each character
    if (line.empty() || !dc.GetPartialTextExtents(line, ends)) {
        out += line;
        return;
    }
    size_t start = 0, blank = wxString::npos;
    int before = 0;  // the width of the line before `start`
    for (size_t i = 0; i < line.length(); ++i) {
        if (ends[i] - before > width && i > start) {
            const size_t cut = blank != wxString::npos && blank > start ? blank + 1 : i;
            out += line.Mid(start, cut - start).Trim() + '\n';
            before = ends[cut - 1];
            start = cut;
            blank = wxString::npos;
        }
        if (line[i] == ' ') blank = i;
    }
    out += line.Mid(start);
}

std::function<int(const std::vector<std::string>&)>& TestAnswer() {
    static std::function<int(const std::vector<std::string>&)> answer;
    return answer;
}

// The test's answer to the box shown: its buttons as the user sees them, from left to right. No answer yet: the test
// is asked again a moment later, the box open meanwhile.
void AnswerForTest(wxDialog& box, wxTimer& again) {
    std::vector<std::pair<int, std::string>> shown;
    for (wxWindow* child : box.GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child))
            shown.emplace_back(button->GetScreenPosition().x, ToUtf8(button->GetLabel()));
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> captions;
    for (auto& [x, caption] : shown) captions.push_back(caption);
    const int answer = TestAnswer()(captions);
    if (answer == 0) {
        again.StartOnce(kAskAgainMs);
        return;
    }
    box.EndModal(answer == IDOK ? wxID_OK : wxID_CANCEL);
}

}  // namespace

wxString WrapToWidth(const wxWindow& window, const wxString& text, int width) {
    wxClientDC dc(const_cast<wxWindow*>(&window));
    dc.SetFont(window.GetFont());
    wxString out;
    wxStringTokenizer lines(text, wxS("\n"), wxTOKEN_RET_EMPTY_ALL);
    while (lines.HasMoreTokens()) {
        WrapLine(dc, lines.GetNextToken(), width, out);
        if (lines.HasMoreTokens()) out += '\n';
    }
    return out;
}

int ShowMessageBox(wxWindow* owner, const MessageBoxRequest& request) {
    wxDialog box(owner, wxID_ANY, Utf8(request.caption));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    int textWidth = (owner ? owner->GetSize().GetWidth() : 474) - 2 * kMargin;
    if (const char* art = IconOf(request.type)) {
        const wxBitmap icon =
            wxArtProvider::GetBitmap(wxString::FromAscii(art), wxString::FromAscii(wxART_MESSAGE_BOX));
        if (icon.IsOk()) {
            row->Add(new wxStaticBitmap(&box, wxID_ANY, icon), 0, wxRIGHT, kMargin);
            textWidth -= icon.GetWidth() + kMargin;
        }
    }
    auto* text = new wxStaticText(&box, wxID_ANY, wxString());
    text->SetLabelText(WrapToWidth(*text, Utf8(request.text), textWidth));
    row->Add(text, 1, wxALIGN_CENTER_VERTICAL);

    // OK first, then Cancel, at the right, as the program's boxes have them whatever order the toolkit prefers.
    const bool cancel = (request.type & MB_OKCANCEL) != 0;
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(&box, wxID_OK, request.okLabel.empty() ? wxString() : Utf8(request.okLabel));
    buttons->Add(ok);
    wxButton* preferred = ok;
    if (cancel) {
        auto* no =
            new wxButton(&box, wxID_CANCEL, request.cancelLabel.empty() ? wxString() : Utf8(request.cancelLabel));
        buttons->Add(no, 0, wxLEFT, kMargin / 2);
        if (request.type & MB_DEFBUTTON2) preferred = no;
    }
    preferred->SetDefault();
    preferred->SetFocus();
    box.SetEscapeId(cancel ? wxID_CANCEL : wxID_OK);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 0, wxALL, kMargin);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    box.SetSizerAndFit(top);
    box.CentreOnParent();
    wxTimer again;
    again.Bind(wxEVT_TIMER, [&box, &again](wxTimerEvent&) { AnswerForTest(box, again); });
    if (TestAnswer()) box.CallAfter([&box, &again] { AnswerForTest(box, again); });
    return box.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}

}  // namespace zv::ui::view

void zv::ui::AnswerMessageBoxesForTesting(std::function<int(const std::vector<std::string>& buttons)> answer) {
    view::TestAnswer() = std::move(answer);
}
