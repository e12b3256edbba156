// Internal to the view: the message box, no wider than the window that owns it.
#pragma once

#include <wx/wx.h>

#include "zv/ui/dialogs.h"

namespace zv::ui::view {

// Shows the box modally over `owner`: the icon the request's type names, the text wrapped within the owner's width,
// OK, or OK and Cancel, with the program's captions, the second one the default when the type says so. IDOK or IDCANCEL
// (Escape and closing the box cancel, or take OK where it is the only button).
int ShowMessageBox(wxWindow* owner, const MessageBoxRequest& request);

// The text with line breaks added so that no line is wider than `width` pixels in the window's font: at the last blank
// of a line where it has one, else between two characters (Chinese text and paths have no blanks to break at).
wxString WrapToWidth(const wxWindow& window, const wxString& text, int width);

}  // namespace zv::ui::view
