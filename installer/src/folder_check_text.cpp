/*
 * Puts the outcome of a folder check into words: the level that did not pass, in Windows form,
 * then the reason in brackets.
 */
#include "folder_check_text.h"

#include "quillset/string_table.h"
#include "zv/win/path.h"

namespace {

// An exposure without a case of its own reads as unreadable, None too, so ExposedLevel returns
// before asking for it.
std::string_view WhyExposed(zv::win::Exposure exposure) {
    switch (exposure) {
        case zv::win::Exposure::Link:
            return kWhyLink;
        case zv::win::Exposure::NotAFolder:
            return kWhyNotAFolder;
        case zv::win::Exposure::OthersOwnIt:
            return kWhyOthersOwnIt;
        case zv::win::Exposure::OthersMayWriteIt:
            return kWhyOthersMayWriteIt;
        default:
            return kWhyUnreadable;
    }
}

}  // namespace

std::string ExposedLevel(const zv::win::FolderCheck& check) {
    if (check.exposure == zv::win::Exposure::None) return {};
    return zv::win::ToWindowsPath(check.level) + " (" + std::string(WhyExposed(check.exposure)) + ")";
}

std::string ExposedFolder(const std::string& installDir) {
    return ExposedLevel(zv::win::CheckGuardedFolder(installDir));
}
