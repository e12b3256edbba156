/*
 * Turns the configuration file and two environment variables into the process-wide settings.
 * ApplyConfig stores the path, has ReadConfigFile merge the accepted lines into the key map, then
 * copies values from that map into the settings. The file is read without the lifecycle mutex,
 * which is taken only for the changes themselves. Because the map keeps its entries between reads,
 * a key missing from a later file still has the value an earlier one gave it.
 */
#include "LogConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string_view>
#include <vector>

#include "ForkHandlers.h"

namespace PF::Utils::LOG {

namespace {

constexpr std::string_view kCommentChars = ";#";
constexpr std::string_view kConfigFileBelowHome = "/conf/RUNTIMELOG.cfg";
constexpr std::string_view kLogDirBelowData = "/log";
constexpr std::string_view kDefaultHome = "/usr/VarnixRuntime";
constexpr std::string_view kDefaultLogDir = "/data/VarnixRuntime/log";
// Compared as written, capitals included: "loglevel" is refused. A mask key must stand here as
// well as in kMaskKeys, or its line never reaches the map.
constexpr std::array<std::string_view, 12> kKeys{
    "logActive", "logLevel", "maxFileRollNumber", "readerInterval", "writeMode", "program", "PFMask", "RTMask",
    "HCMask",    "HWMask",   "OutputMode",        "console"};
// The position is the level number, from trace as 0 to record as 6, so reordering changes what a
// configured word means.
constexpr std::array<std::string_view, 7> kLevelWords{"trace", "debug", "info", "warn", "error", "fatal", "record"};
// The order fixes which 16 bits of the combined mask each key fills, the first key taking the
// lowest.
constexpr std::array<std::string_view, 4> kMaskKeys{"PFMask", "RTMask", "HCMask", "HWMask"};

std::atomic<bool> gConsoleEcho{false};

std::string ToLower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The mutex held around each change of the settings and the key map (ForkHandlers.h).
std::mutex gLifecycleMutex;

// Opens a regular file for reading; -1 for anything else, which is not opened (a pipe's open would wait). Read with
// the system's calls rather than a stream: a stream takes the C++ library's locale lock as it is made (where the
// program has set a global locale), which a child forked while another thread of its parent made one finds held for
// good.
int OpenRegularFile(const std::string& path) {
    // With an error code the test reports failure as false instead of throwing.
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return -1;
    }
    // The path may come to name something else between the test above and this open, so the open
    // must not wait and the opened file itself is tested again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Calls `take` with each line of the open file, without its line feed.
template <typename Take>
void ForEachLine(int fd, Take take) {
    // Kept across reads, so a line that spans two chunks is still passed on whole.
    std::string line;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (const char* p = chunk; p != chunk + n; ++p) {
            if (*p == '\n') {
                take(line);
                line.clear();
            } else {
                line.push_back(*p);
            }
        }
    }
    // A last line that ends without a line feed still counts.
    if (!line.empty()) {
        take(line);
    }
}

}  // namespace

LogSettings& Settings() {
    // Made on the first call. LibraryLifetime makes that call in its constructor, so this object
    // is destroyed after gLifetime and is still there during the close.
    static LogSettings settings;
    return settings;
}

std::map<std::string, std::string>& ConfigKeyMap() {
    static std::map<std::string, std::string> keys;
    return keys;
}

std::mutex& LifecycleMutex() { return gLifecycleMutex; }

// Relaxed order is enough because the flag stands alone and announces no other data.
bool ConsoleEchoOn() { return gConsoleEcho.load(std::memory_order_relaxed); }

void SetConsoleEcho(bool on) { gConsoleEcho.store(on, std::memory_order_relaxed); }

// A home of "/opt/x" gives "/opt/x/conf/RUNTIMELOG.cfg". Only an unset variable brings the
// default; one set to empty text gives a path starting at the root.
std::pair<std::string, std::string> GetLogPaths() {
    std::pair<std::string, std::string> paths;
    if (const char* home = std::getenv("ZV_VARNIX_HOME")) {
        paths.first = std::string(home).append(kConfigFileBelowHome);
    } else {
        std::cerr << "ZV_VARNIX_HOME ENVIRONMENT IS NOT SETTING" << std::endl;
        paths.first = std::string(kDefaultHome).append(kConfigFileBelowHome);
    }
    if (const char* data = std::getenv("ZV_VARNIX_DATA")) {
        paths.second = std::string(data).append(kLogDirBelowData);
    } else {
        std::cerr << "ZV_VARNIX_DATA ENVIRONMENT IS NOT SETTING" << std::endl;
        paths.second = kDefaultLogDir;
    }
    return paths;
}

bool ConfigFileOpens(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::string TrimSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    // For " a b " first is 1 and the last non-blank is at 3, so three characters, "a b", remain.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A comment character anywhere refuses the whole line, not just its tail. "logLevel = Warn" gives
// the key "logLevel" and the value "3". Callers must test accepted, since key and value may be
// filled in a refused line too.
ConfigLine ParseConfigLine(const std::string& line) {
    ConfigLine result;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || line.find_first_of(kCommentChars) != std::string::npos) {
        return result;
    }
    result.key = TrimSpaces(line.substr(0, equals));
    result.value = ToLower(TrimSpaces(line.substr(equals + 1)));
    if (std::find(kKeys.begin(), kKeys.end(), result.key) == kKeys.end()) {
        return result;
    }
    if (result.key == "logLevel") {
        const auto word = std::find(kLevelWords.begin(), kLevelWords.end(), result.value);
        // An unknown word refuses the line, so the level already in the map stays.
        if (word == kLevelWords.end()) {
            return result;
        }
        result.value = std::to_string(word - kLevelWords.begin());
    } else if (result.key == "logActive") {
        // The value is in lower case by now, so "TRUE" counts as well; everything else, "1"
        // included, gives "0".
        result.value = result.value == "true" ? "1" : "0";
    }
    result.accepted = true;
    return result;
}

bool ReadConfigFile(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const int fd = OpenRegularFile(path);
    if (fd < 0) {
        std::cerr << path << " not to open" << std::endl;
        return false;
    }
    // Read whole before the key map takes it, in one change.
    std::vector<ConfigLine> accepted;
    std::string section;
    ForEachLine(fd, [&](std::string& raw) {
        // Files with carriage return and line feed endings leave the former here, where TrimSpaces
        // would not remove it.
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        const std::string line = TrimSpaces(raw);
        if (line.empty() || kCommentChars.find(line.front()) != std::string_view::npos) {
            return;
        }
        if (line.front() == '[') {
            // "[ log ]" gives "log"; without a closing bracket the rest of the line is the name.
            // The name is only tested for being empty, so keys count under any named section and
            // are skipped before the first one or after "[]".
            section = TrimSpaces(
                line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1));
            return;
        }
        if (section.empty()) {
            return;
        }
        ConfigLine parsed = ParseConfigLine(line);
        if (parsed.accepted) {
            accepted.push_back(std::move(parsed));
        }
    });
    ::close(fd);
    std::lock_guard lock(gLifecycleMutex);
    // In file order, so the last of several lines with the same key wins.
    for (ConfigLine& line : accepted) {
        ConfigKeyMap()[line.key] = std::move(line.value);
    }
    return true;
}

std::uint64_t ParseMaskValue(const std::string& text) {
    // As a stream reads a hexadecimal number: blanks first, a sign, "0x"; a negative number wraps around, and one
    // that does not fit gives 0.
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would
    // turn a good number into 0.
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 16);
    return end == begin || errno == ERANGE ? 0 : value;
}

int LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

bool ApplyConfig(const std::string& path) {
    LogSettings& settings = Settings();
    {
        // Released before ReadConfigFile, which locks the same non-recursive mutex itself. The
        // path is kept even when the read then fails.
        std::lock_guard lock(gLifecycleMutex);
        settings.configPath = path;
    }
    if (!ReadConfigFile(path)) {
        return false;
    }
    std::lock_guard lock(gLifecycleMutex);
    auto& keys = ConfigKeyMap();
    if (const auto it = keys.find("logActive"); it != keys.end()) {
        settings.logActive = LeadingNumber(it->second);
    }
    if (const auto it = keys.find("logLevel"); it != keys.end()) {
        settings.logLevel = LeadingNumber(it->second);
    }
    for (std::string_view key : kMaskKeys) {
        // Only a key not yet in the map gets this default, which leaves all 16 of its bits set.
        keys.try_emplace(std::string(key), "-1");
    }
    // This only switches the echo on; another value leaves it as it is.
    if (const auto it = keys.find("console"); it != keys.end() && it->second == "true") {
        SetConsoleEcho(true);
    }
    std::uint64_t combined = 0;
    for (std::size_t i = 0; i < kMaskKeys.size(); ++i) {
        // Each mask is cut to 16 bits so that it cannot spill into its neighbour's. PFMask 1 and
        // RTMask ff with the other two at their default give 0xFFFFFFFF00FF0001.
        combined |= (ParseMaskValue(keys[std::string(kMaskKeys[i])]) & 0xFFFF) << (16 * i);
    }
    settings.componentMask = combined;
    return true;
}

}  // namespace PF::Utils::LOG
