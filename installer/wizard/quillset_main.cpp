// The installer program: the product configuration, then the wizard in its window.
#include <cstdlib>

#include "install_app.h"
#include "wizard_texts.h"
#include "zv/ui/sheet_window.h"

int main() {
    zv::ui::SteadyClock clock;
    CInstallApp app(clock);
    int result = 0;
    app.InitInstance([&](CPageSheet& sheet) {
        zv::ui::WindowOptions options;
        options.titleFaceName = std::string(IDS_TITLE_FACE);
        result = zv::ui::RunSheetWindow(sheet, options);
    });
    return result < 0 ? EXIT_FAILURE : EXIT_SUCCESS;
}
