/*
 * Answers message boxes and folder requests from queued replies and records each request as it
 * comes.
 */
#include "zv/ui/dialogs.h"

namespace zv::ui {

DialogHooks ScriptedDialogs::Hooks() {
    DialogHooks hooks;
    // Both hooks capture this object, so it must outlive every copy of them that may be called.
    hooks.messageBox = [this](const MessageBoxRequest& request) {
        shownBoxes.push_back(request);
        if (boxAnswers_.empty()) return IDOK;
        int answer = boxAnswers_.front();
        boxAnswers_.pop_front();
        return answer;
    };
    hooks.browseFolder = [this](const std::string& title) -> std::optional<std::string> {
        browserTitles.push_back(title);
        if (folderAnswers_.empty()) return std::nullopt;
        auto answer = folderAnswers_.front();
        folderAnswers_.pop_front();
        return answer;
    };
    return hooks;
}

}  // namespace zv::ui
