// Runs a property sheet in a real window (wxWidgets): a dialog with the pages, the banner area
// each page paints, and the sheet's Back, Next, Finish and Cancel buttons. The window mirrors the
// model after every event and every pass of its loop; the user's input goes to the model.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zv/ui/property_sheet.h"

namespace zv::ui {

// What a window test does with the real widgets of the current page and the sheet's buttons.
class WindowProbe {
public:
    virtual ~WindowProbe() = default;
    virtual bool Exists(int id) = 0;
    virtual std::string Text(int id) = 0;  // label, box text or button caption, UTF-8
    virtual bool IsEnabled(int id) = 0;
    virtual bool IsShown(int id) = 0;
    virtual bool IsChecked(int id) = 0;  // radio buttons
    virtual int Value(int id) = 0;       // progress bars
    // The tree's items depth first, each as its depth in blanks, the text and "[n]" with its state image.
    virtual std::vector<std::string> TreeLines(int id) = 0;
    // A click on the widget, through the widget's own event.
    virtual void Click(int id) = 0;
    // The window's close button pressed, through the window's own close event.
    virtual void CloseWindow() = 0;
    // Text typed into an edit box, in place of what it held, through the box's own event.
    virtual void Type(int id, const std::string& text) = 0;
    virtual bool SaveScreenshot(const std::string& pngPath) = 0;
    // While held, the window's loop handles no messages and no timers (a worker waits in its send);
    // the window still paints.
    virtual void HoldMessages(bool hold) = 0;
};

struct WindowOptions {
    std::string titleFaceName;  // face of the page titles' heavy font
    // Called on the user-interface thread after each pass of the loop (a test drives the window with it).
    std::function<void(WindowProbe&)> onTick;
    unsigned tickMs = 15;
};

// Shows the sheet modally until it ends; the sheet's result, or -1 when no display can be opened.
// Message boxes and the folder browser are the real ones unless the sheet's hooks are set; a sheet
// not yet started starts on its first page once they are in place.
int RunSheetWindow(PropertySheet& sheet, const WindowOptions& options);

// Test hook: called as each real message box has been laid out and shown, with the captions of its buttons from left
// to right; its answer (IDOK or IDCANCEL) ends the box as the user's click on that button would, 0 leaves the box open
// and asks again a moment later. Empty: the user answers.
void AnswerMessageBoxesForTesting(std::function<int(const std::vector<std::string>& buttons)> answer);

}  // namespace zv::ui
