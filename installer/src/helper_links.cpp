// The user's link folders and one link.
#include "quillset/install_helper.h"
#include "quillset/run_journal.h"
#include "run_files.h"
#include "zv/win/shortcut.h"

// Looks up the user's desktop and programs folders and writes one shortcut file into a folder the
// caller names. Both lookups return 1, or 0 when the folder comes back empty.
int CInstallHelper::GetDesktopDir(std::string& path) {
    path = zv::win::DesktopFolder();
    return path.empty() ? 0 : 1;
}

int CInstallHelper::GetProgramsDir(std::string& path) {
    path = zv::win::ProgramsFolder();
    return path.empty() ? 0 : 1;
}

int CInstallHelper::CreateShortcut(const std::string& target, const std::string& arguments,
                                   const std::string& linkFolder, const std::string& linkName,
                                   const std::string& workingFolder, uint16_t hotkey, const std::string& description,
                                   const std::string& iconPath, int showCommand) {
    zv::win::ShortcutInfo info{target, arguments, workingFolder, hotkey, description, iconPath, 0, showCommand};
    const std::string link = linkFolder + "\\" + linkName;
    // The journal is told of the link before the file is written; when it answers no, && skips the
    // write and the result is 0.
    const bool saved = RunJournal::Instance().WillWriteShortcut(link) &&
                       run_files::WriteFile(link, zv::win::ShortcutText(info), false, run_files::Standing::Keep);
    return saved ? 1 : 0;
}
