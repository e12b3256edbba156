/*
 * Turns a shortcut record into profile text and back, and tells the product's links by where their
 * targets lie. Each list travels as one comma-separated value of the same section; reading tells
 * an absent key from an empty list, a difference that only the Start-menu links pass on to the
 * caller.
 */
#include "shortcut_record.h"

#include "quillset/install_helper.h"
#include "zv/win/profile.h"
#include "zv/win/shortcut.h"

namespace {

constexpr const char* kSection = "general";
constexpr const char* kDesktopKey = "DeskTop";
constexpr const char* kStartMenuKey = "StartMenu";
constexpr const char* kStartMenuLinksKey = "StartMenuLinks";
constexpr size_t kWholeValue = 1 << 20;  // the record's lists are read whole, never cut
// What a missing key reads as: no list holds it, as no Windows path holds a "<".
constexpr const char* kMissing = "<missing>";

// Two paths "a" and "b" give "a,b,"; an empty set gives an empty value, which still reads as a
// present key.
std::string Join(const PathSet& items) {
    std::string out;
    for (const auto& i : items) out += i + ",";
    return out;
}

std::optional<PathSet> ReadList(const char* key, const std::string& path) {
    std::string text;
    zv::win::GetPrivateProfileString(kSection, key, kMissing, text, kWholeValue, path);
    if (text == kMissing) return std::nullopt;
    const TextList items = SplitCommaList(text);
    return PathSet(items.begin(), items.end());
}

}  // namespace

std::string ShortcutRecordText(const ShortcutRecord& record) {
    std::string text = zv::win::ProfileWithValue("", kSection, kDesktopKey, Join(record.desktopLinks));
    text = zv::win::ProfileWithValue(text, kSection, kStartMenuKey, Join(record.startMenuFolders));
    // Left out when unknown, so that reading the record back gives no list again instead of an
    // empty one.
    if (record.startMenuLinks)
        text = zv::win::ProfileWithValue(text, kSection, kStartMenuLinksKey, Join(*record.startMenuLinks));
    return text;
}

ShortcutRecord ReadShortcutRecord(const std::string& path) {
    ShortcutRecord record;
    record.desktopLinks = ReadList(kDesktopKey, path).value_or(PathSet());
    record.startMenuFolders = ReadList(kStartMenuKey, path).value_or(PathSet());
    record.startMenuLinks = ReadList(kStartMenuLinksKey, path);
    return record;
}

bool IsProductLink(const zv::win::HeldFolder& folder, const std::string& name, const std::string& installFolder) {
    // With no install folder there is nothing a target could lie in, so the link is not even
    // loaded.
    if (installFolder.empty()) return false;
    const auto link = zv::win::LoadShortcut(folder, name);
    return link && IsPathWithin(link->target, installFolder);
}
