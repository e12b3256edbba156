#include "page_sheet.h"

#include "wizard_texts.h"
#include "zv/win/file.h"

CPageSheet::CPageSheet(const std::string& caption, const zv::ui::Clock& clock) : PropertySheet(caption, clock) {
    SetMessageBoxLabels(std::string(kTextOk), std::string(kTextCancel));
    // The brand's icon wins over the product's own; without either the window keeps the default.
    for (const char* icon : {".\\package\\configoptions\\quorl5.ico", ".\\executable\\image\\quorl5.ico"}) {
        if (zv::win::PathExists(icon) && !zv::win::IsDirectory(icon)) {
            SetIconPath(icon);
            break;
        }
    }
}
