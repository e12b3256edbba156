// The wizard's sheet: its caption and the icon it chooses from the package's branding.
#pragma once

#include <string>

#include "zv/ui/property_sheet.h"

class CPageSheet : public zv::ui::PropertySheet {
public:
    CPageSheet(const std::string& caption, const zv::ui::Clock& clock);
};

// The pages by their index in the sheet.
enum PageIndex {
    kPageMode = 0,
    kPagePath = 1,
    kPageContent = 2,
    kPageProgress = 3,
    kPageComplete = 4,
    kPageRollback = 5,
    kPageUpdate = 6,
};
