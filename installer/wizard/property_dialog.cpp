/*
 * Declares template controls for the wizard pages, reads and writes their texts by id, and formats
 * string-table texts. An id without a control reads as empty and ignores a write.
 */
#include "property_dialog.h"

#include <cstdio>

using zv::ui::Control;
using zv::ui::ControlKind;

Control& CPropertyDialog::AddControl(ControlKind kind, int id, std::string_view text, int x, int y, int width,
                                     int height) {
    Control& control = AddTemplateControl(Control(id, kind, std::string(text), zv::ui::Rect{x, y, width, height}));
    control.titleFont = id == IDC_TITLE || id == IDC_PROGRESS_TITLE;
    return control;
}

Control& CPropertyDialog::AddStatic(int id, std::string_view text, int x, int y, int width, int height) {
    return AddControl(ControlKind::Static, id, text, x, y, width, height);
}

std::string CPropertyDialog::ControlText(int id) {
    Control* control = GetDlgItem(id);
    return control ? control->text : std::string();
}

void CPropertyDialog::SetControlText(int id, std::string_view text) {
    if (Control* control = GetDlgItem(id)) control->text = std::string(text);
}

// The format needs one conversion that matches the argument, such as %d here and %s in the
// overload below. It is copied to gain the terminating null that a string_view may lack. The
// result is cut at 519 bytes.
std::string FormatText(std::string_view format, int value) {
    char buffer[520];
    std::snprintf(buffer, sizeof buffer, std::string(format).c_str(), value);
    return buffer;
}

std::string FormatText(std::string_view format, const std::string& value) {
    char buffer[520];
    std::snprintf(buffer, sizeof buffer, std::string(format).c_str(), value.c_str());
    return buffer;
}
