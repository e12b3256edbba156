// The base of every wizard page: the page template's size and the helpers that declare its
// controls. The view paints the banner at the left of each page; the titles (1002, 1036) use the
// heavy title font.
#pragma once

#include <string>
#include <string_view>

#include "zv/ui/property_page.h"
#include "zv/ui/property_sheet.h"

inline constexpr int IDC_TITLE = 1002;
inline constexpr int IDC_PROGRESS_TITLE = 1036;

class CPropertyDialog : public zv::ui::PropertyPage {
public:
    CPropertyDialog(int dialogId, int heightDu) : PropertyPage(dialogId, 316, heightDu) {}

    zv::ui::PropertySheet* Sheet() const { return GetParentSheet(); }
    // The text of a control of the page's window; empty without one.
    std::string ControlText(int id);
    void SetControlText(int id, std::string_view text);

protected:
    zv::ui::Control& AddStatic(int id, std::string_view text, int x, int y, int width, int height);
    zv::ui::Control& AddControl(zv::ui::ControlKind kind, int id, std::string_view text, int x, int y, int width,
                                int height);
};

// printf-style formatting of one string-table text with one argument.
std::string FormatText(std::string_view format, int value);
std::string FormatText(std::string_view format, const std::string& value);
