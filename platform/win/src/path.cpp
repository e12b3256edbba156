/*
 * Turns Windows paths into Linux ones and back, with each drive kept as a folder named by its
 * lower-case letter under one root folder. The root is read from the environment on every call, so
 * both directions agree only while those variables stay the same. Relative paths start at the
 * running program's folder, found through /proc/self/exe unless an override is set. The overrides
 * are read and written under one mutex.
 */
#include "zv/win/path.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace zv::win {
namespace {

// Function-local so that objects built during static initialisation may use the layer.
struct Overrides {
    std::mutex mutex;
    std::string programFolder;
    std::string programPath;
};

Overrides& State() {
    static Overrides state;
    return state;
}

std::string SelfExe() {
    std::string buf(PATH_MAX, '\0');
    // readlink writes no closing zero and returns the length, so the buffer is cut to it; a
    // failure (-1) leaves an empty string.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Appends the parts of `rest` to `base` ("/..." form), resolving "." and ".." without leaving `floor`.
std::string Join(std::string base, std::string_view rest, size_t floor, bool trailing) {
    size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && IsSeparator(rest[pos])) ++pos;
        size_t end = pos;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        std::string_view part = rest.substr(pos, end - pos);
        pos = end;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            size_t cut = base.rfind('/');
            // With floor 4 and base "/r/c/a", ".." cuts to "/r/c"; a second one finds the base at
            // its floor and changes nothing.
            if (base.size() > floor && cut != std::string::npos) base.resize(cut < floor ? floor : cut);
            continue;
        }
        if (base.empty() || base.back() != '/') base += '/';
        base.append(part);
    }
    if (base.empty()) base.push_back('/');
    if (trailing && base.back() != '/') base += '/';
    return base;
}

std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string RootFolder() {
    if (const char* root = std::getenv("ZV_WIN_ROOT"); root && *root) return WithoutTrailingSlash(root);
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/zv-win";
}

std::string ProgramFolder() {
    {
        std::lock_guard lock(State().mutex);
        // An empty override counts as none, so setting an empty string brings back the real
        // folder.
        if (!State().programFolder.empty()) return State().programFolder;
    }
    std::string exe = SelfExe();
    size_t cut = exe.rfind('/');
    return cut == std::string::npos || cut == 0 ? "/" : exe.substr(0, cut);
}

void SetProgramFolderForTesting(std::string linuxFolder) {
    std::lock_guard lock(State().mutex);
    State().programFolder = WithoutTrailingSlash(std::move(linuxFolder));
}

std::string ProgramPath() {
    {
        std::lock_guard lock(State().mutex);
        if (!State().programPath.empty()) return State().programPath;
    }
    return ToWindowsPath(SelfExe());
}

void SetProgramPathForTesting(std::string windowsPath) {
    std::lock_guard lock(State().mutex);
    State().programPath = std::move(windowsPath);
}

std::string ToLinuxPath(std::string_view path) {
    bool trailing = !path.empty() && IsSeparator(path.back());
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        std::string drive = RootFolder() + '/' + static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        // The drive's folder is the floor, so "C:\..\x" stays inside it; "C:x" means the same as
        // "C:\x", as no current folder is kept per drive.
        return Join(drive, path.substr(2), drive.size(), trailing);
    }
    if (!path.empty() && IsSeparator(path[0])) return Join("", path, 0, trailing);
    std::string base = ProgramFolder();
    // The floor is 0 here, so ".." can climb out of the program's folder up to "/".
    return Join(base, path, 0, trailing);
}

std::string ToWindowsPath(std::string_view linuxPath) {
    std::string root = RootFolder() + '/';
    std::string out;
    // A drive needs one letter and then the end or a '/': under root "/r", "/r/c/a" becomes
    // "C:\a", while "/r/cab" only has its slashes turned.
    if (linuxPath.size() >= root.size() + 1 && linuxPath.substr(0, root.size()) == root &&
        std::isalpha(static_cast<unsigned char>(linuxPath[root.size()])) &&
        (linuxPath.size() == root.size() + 1 || linuxPath[root.size() + 1] == '/')) {
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(linuxPath[root.size()])));
        out += ':';
        linuxPath.remove_prefix(root.size() + 1);
        if (linuxPath.empty()) return out + '\\';
    }
    for (char c : linuxPath) out += c == '/' ? '\\' : c;
    return out;
}

}  // namespace zv::win
