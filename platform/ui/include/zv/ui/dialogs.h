// Message boxes and the folder browser. They go through hooks, so that a test can script the
// user's answers and read what was shown; the view installs the real dialogs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zv::ui {

inline constexpr uint32_t MB_OK = 0x00;
inline constexpr uint32_t MB_OKCANCEL = 0x01;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;  // the second button, Cancel, is the default
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    uint32_t type = MB_OK;
    // The captions of the OK and Cancel buttons, as the program names them; empty: the toolkit's own.
    std::string okLabel;
    std::string cancelLabel;
};

struct DialogHooks {
    std::function<int(const MessageBoxRequest&)> messageBox;
    // The chosen folder (Windows form), or nothing when the user cancelled.
    std::function<std::optional<std::string>(const std::string& title)> browseFolder;
};

// Answers that a test gives in advance, and a record of every dialog shown.
class ScriptedDialogs {
public:
    void AnswerMessageBox(int answer) { boxAnswers_.push_back(answer); }
    void AnswerFolder(std::optional<std::string> folder) { folderAnswers_.push_back(std::move(folder)); }
    // Without a scripted answer a message box gets OK and the browser is cancelled.
    DialogHooks Hooks();

    std::vector<MessageBoxRequest> shownBoxes;
    std::vector<std::string> browserTitles;

private:
    std::deque<int> boxAnswers_;
    std::deque<std::optional<std::string>> folderAnswers_;
};

}  // namespace zv::ui
