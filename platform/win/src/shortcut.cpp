/*
 * Stores shortcuts as small text files and finds or creates the folders they belong in.
 * ShortcutText writes a header line followed by one "name=value" line per field, and ParseShortcut
 * reads that form back, so a new field has to be added to both. The two LoadShortcut variants
 * differ only in where the bytes come from. Paths inside a link are kept as the text given, while
 * the link's own location is converted when it is opened.
 */
#include "zv/win/shortcut.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "zv/win/file.h"
#include "zv/win/path.h"

namespace zv::win {
namespace {

// Must match the first line exactly; even a trailing carriage return makes the file no shortcut.
constexpr std::string_view kHeader = "[ZvShellLink]";
// More than any link file holds.
constexpr size_t kLargestLink = 64 * 1024;

bool MakeFolders(const std::string& linuxPath) {
    // Starts at 1 to step over the leading slash. For "/a/b" it checks "/a" at position 2 and the
    // full path at 4, parents before children.
    for (size_t pos = 1; pos <= linuxPath.size(); ++pos) {
        if (pos < linuxPath.size() && linuxPath[pos] != '/') continue;
        std::string part = linuxPath.substr(0, pos);
        struct stat st {};
        // Asking stat first lets existing folders pass, as mkdir fails on them.
        if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), 0755) != 0) return false;
    }
    return true;
}

// A non-empty environment variable is taken as a complete Linux path, and below is then not
// appended. Otherwise the folder is built under C:\Users from USER, or "user" without it. Empty
// text is returned if the folder cannot be made.
std::string UserFolder(const char* variable, std::string_view below) {
    std::string linux;
    if (const char* v = std::getenv(variable); v && *v) {
        linux = v;
    } else {
        const char* user = std::getenv("USER");
        linux = ToLinuxPath(std::string("C:\\Users\\") + (user && *user ? user : "user") + std::string(below));
    }
    while (linux.size() > 1 && linux.back() == '/') linux.pop_back();
    return MakeFolders(linux) ? ToWindowsPath(linux) : std::string();
}

// One field per line; line breaks inside a field are kept as "\n", backslashes doubled.
std::string EscapeLine(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Without doubling, the "\n" in "C:\new" would come back as a line break.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string UnescapeLine(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            // Any character besides n and r stands for itself, which is how a doubled backslash
            // becomes one again.
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Unknown names and lines without "=" are passed over, and missing fields keep the defaults of
// ShortcutInfo. A repeated name overwrites the earlier value. Numbers go through atoi, so text
// that is no number becomes 0.
std::optional<ShortcutInfo> ParseShortcut(std::istream& in) {
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    ShortcutInfo info;
    while (std::getline(in, line)) {
        // Splits at the first "=", so a value may hold more: "Arguments=--x=1" gives "--x=1".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = UnescapeLine(line.substr(eq + 1));
        if (key == "Target")
            info.target = value;
        else if (key == "Arguments")
            info.arguments = value;
        else if (key == "WorkingFolder")
            info.workingFolder = value;
        else if (key == "Hotkey")
            info.hotkey = static_cast<uint16_t>(std::atoi(value.c_str()));
        else if (key == "Description")
            info.description = value;
        else if (key == "Icon")
            info.iconPath = value;
        else if (key == "IconIndex")
            info.iconIndex = std::atoi(value.c_str());
        else if (key == "ShowCommand")
            info.showCommand = std::atoi(value.c_str());
    }
    return info;
}

}  // namespace

std::string ShortcutText(const ShortcutInfo& info) {
    std::ostringstream out;
    out << kHeader << '\n'
        << "Target=" << EscapeLine(info.target) << '\n'
        << "Arguments=" << EscapeLine(info.arguments) << '\n'
        << "WorkingFolder=" << EscapeLine(info.workingFolder) << '\n'
        << "Hotkey=" << info.hotkey << '\n'
        << "Description=" << EscapeLine(info.description) << '\n'
        << "Icon=" << EscapeLine(info.iconPath) << '\n'
        << "IconIndex=" << info.iconIndex << '\n'
        << "ShowCommand=" << info.showCommand << '\n';
    return out.str();
}

bool SaveShortcut(std::string_view linkPath, const ShortcutInfo& info) {
    std::FILE* f = OpenFile(linkPath, "wb");
    if (!f) return false;
    const std::string text = ShortcutText(info);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is closed even after a short write, and a failed close counts as a failed save.
    return std::fclose(f) == 0 && ok;
}

std::optional<ShortcutInfo> LoadShortcut(std::string_view linkPath) {
    // A file that cannot be opened needs no test of its own: reading the header fails and gives
    // nullopt.
    std::ifstream in(ToLinuxPath(linkPath));
    return ParseShortcut(in);
}

std::optional<ShortcutInfo> LoadShortcut(const HeldFolder& folder, std::string_view name) {
    const auto bytes = folder.ReadBytes(name, kLargestLink);
    if (!bytes) return std::nullopt;
    std::istringstream in(*bytes);
    return ParseShortcut(in);
}

std::string DesktopFolder() { return UserFolder("ZV_WIN_DESKTOP", "\\Desktop"); }

std::string ProgramsFolder() {
    return UserFolder("ZV_WIN_PROGRAMS", "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
}

}  // namespace zv::win
